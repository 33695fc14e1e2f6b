// Keys typed fast reach a page one at a time, each sent after the page handled the one before, so
// under load the page can lag the keyboard by a second or more. A window that is about to save for
// good (a close, the exit, an update) first lets that queued input in: it yields to its event
// loop until a quiet stretch passes with no input event, within a bound.

/** The events by which typed, pasted, dropped or clicked input reaches the page. */
export const INPUT_EVENTS = [
  'keydown',
  'keyup',
  'beforeinput',
  'input',
  'compositionstart',
  'compositionupdate',
  'compositionend',
  'pointerdown',
  'pointerup',
  'paste',
  'cut',
  'drop',
] as const

/**
 * A frame, and at least this long: between two queued keys the page waits for the next to be
 * sent, which on a loaded machine can take longer than one frame.
 */
export const INPUT_QUIET_MS = 100
/** However busy the keyboard, the save goes on after this long. */
export const INPUT_SETTLE_LIMIT_MS = 2000

export interface InputSettleDeps {
  /** Where the input events are heard (the window, capturing). */
  target: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>
  now(): number
  /** Resolves at the next animation frame, or soon when the window draws none (hidden). */
  frame(): Promise<void>
  sleep(ms: number): Promise<void>
}

export interface InputSettle {
  /** Resolves once no input event came for a quiet stretch, or at the limit. */
  settle(): Promise<void>
  stop(): void
}

export function watchInput(deps: InputSettleDeps): InputSettle {
  let heard = 0
  const count = () => {
    heard += 1
  }
  for (const name of INPUT_EVENTS) deps.target.addEventListener(name, count, true)

  async function settle(): Promise<void> {
    const started = deps.now()
    for (;;) {
      const before = heard
      const quietFrom = deps.now()
      await deps.frame()
      const rest = INPUT_QUIET_MS - (deps.now() - quietFrom)
      if (rest > 0) await deps.sleep(rest)
      if (heard === before || deps.now() - started >= INPUT_SETTLE_LIMIT_MS) return
    }
  }

  function stop(): void {
    for (const name of INPUT_EVENTS) deps.target.removeEventListener(name, count, true)
  }

  return { settle, stop }
}

/** The next animation frame, or 100 ms when none is drawn. */
export function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    const fallback = setTimeout(resolve, 100)
    requestAnimationFrame(() => {
      clearTimeout(fallback)
      resolve()
    })
  })
}

/** The current window's input, watched until the caller stops it. */
export function watchWindowInput(): InputSettle {
  return watchInput({
    target: window,
    now: () => performance.now(),
    frame: nextFrame,
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  })
}
