// Keys typed fast reach a page one at a time, each sent after the page handled the one before, so
// a busy page can run seconds behind the keyboard. The shell counts the key presses (and the
// commits of an input method) it hands this window; the page counts the keydown (and commit)
// events it has handled. A window about to save for good (a close, the exit, an update) asks the
// shell for its count and waits until its own reaches it, so what it saves holds every key typed
// before it was asked.
import { AppWindow } from '../bridge/window'

/**
 * The input types of a commit by an input method: counted when no key press brought them (the
 * shell counts such a commit on its own). Paste, drop or undo from a menu are no keys at all.
 */
const COMMIT_INPUT_TYPES = new Set(['insertText', 'insertFromComposition'])

/** How often the wait looks at the count, and tells the asker that it still waits. */
export const KEYS_POLL_MS = 25
export const KEYS_PROGRESS_MS = 1000
/**
 * A wait with no limit (Quit, a close) gives up when no key arrived for this long while the page
 * was free to take them: the keys are lost on their way, not late.
 */
export const KEYS_STALL_MS = 5000

export type CountedInput = 'key' | 'press'

export interface KeyCounter {
  /** Key presses and commits this page has handled since it loaded. */
  handled(): number
  /** Pointer button presses this page has handled since it loaded. */
  pressed(): number
  /** Calls `listener` after each key, commit or press counted; answers its removal. */
  onCount(listener: (what: CountedInput) => void): () => void
  stop(): void
}

/** Counts what reaches `target` (the window, capturing, before any handler of the page). */
export function countKeys(
  target: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>,
): KeyCounter {
  let handled = 0
  let pressed = 0
  const listeners = new Set<(what: CountedInput) => void>()
  const counted = (what: CountedInput) => {
    for (const listener of [...listeners]) listener(what)
  }
  // A keydown whose own text (its beforeinput) may still follow.
  let keyPending = false
  // A pointerdown whose mousedown may still follow: one press, counted once. A press of a second
  // button while one is held comes as a mousedown alone.
  let pressPending = false
  const onKeyDown = () => {
    handled += 1
    keyPending = true
    counted('key')
  }
  // The shell hands over the mouse's buttons only (a touch is no press there).
  const onPointerDown = (event: Event) => {
    pressPending = true
    if ((event as PointerEvent).pointerType !== 'mouse') return
    pressed += 1
    counted('press')
  }
  const onMouseDown = () => {
    if (pressPending) {
      pressPending = false
      return
    }
    pressed += 1
    counted('press')
  }
  const onKeyUp = () => {
    keyPending = false
  }
  const onBeforeInput = (event: Event) => {
    if (keyPending) {
      keyPending = false
      return
    }
    const type = (event as InputEvent).inputType
    if (type !== undefined && COMMIT_INPUT_TYPES.has(type)) {
      handled += 1
      counted('key')
    }
  }
  const listening: [string, (event: Event) => void][] = [
    ['keydown', onKeyDown],
    ['keyup', onKeyUp],
    ['beforeinput', onBeforeInput],
    ['pointerdown', onPointerDown],
    ['mousedown', onMouseDown],
  ]
  for (const [type, listener] of listening) target.addEventListener(type, listener, true)
  return {
    handled: () => handled,
    pressed: () => pressed,
    onCount(listener) {
      listeners.add(listener)
      return () => listeners.delete(listener)
    },
    stop() {
      for (const [type, listener] of listening) target.removeEventListener(type, listener, true)
      listeners.clear()
    },
  }
}

/** How long a wait for keys may last. */
export type KeysBudget =
  /** At most this long (a session end, which must end; an update). */
  | { limitMs: number }
  /** As long as keys keep arriving (Quit, a close). */
  | { patient: true }

/** On failure: how many of the keys handed over had not arrived, and why, for the log. */
export type KeysArrival =
  { arrived: true } | { arrived: false; missing: number; total: number; reason: string }

export interface KeysWaitDeps {
  /** The shell's count of what it handed this window. */
  delivered(): Promise<number>
  handled(): number
  now(): number
  sleep(ms: number): Promise<void>
  /** Called about once a second while the wait goes on. */
  progress?(): void
}

/** Resolves once every key the shell had handed the page when asked has been handled. */
export async function waitForKeys(budget: KeysBudget, deps: KeysWaitDeps): Promise<KeysArrival> {
  const started = deps.now()
  let target: number
  try {
    target = await deps.delivered()
  } catch (failure) {
    return {
      arrived: false,
      missing: 0,
      total: 0,
      reason: `전달된 키 수를 모른다: ${String(failure)}`,
    }
  }
  const limit = 'limitMs' in budget ? budget.limitMs : Infinity
  let lastHandled = deps.handled()
  let movedAt = deps.now()
  let toldAt = started
  for (;;) {
    const handled = deps.handled()
    if (handled >= target) return { arrived: true }
    const now = deps.now()
    if (handled !== lastHandled) {
      lastHandled = handled
      movedAt = now
    }
    const missing = target - handled
    const failed = (why: string): KeysArrival => ({
      arrived: false,
      missing,
      total: target,
      reason: `입력한 키 ${target}개 중 ${missing}개가 ${why}`,
    })
    if (now - started >= limit) return failed('제때 도착하지 않았다')
    if (now - movedAt >= KEYS_STALL_MS) return failed('도착하지 않았다')
    if (deps.progress && now - toldAt >= KEYS_PROGRESS_MS) {
      toldAt = now
      deps.progress()
    }
    const before = deps.now()
    await deps.sleep(Math.max(1, Math.min(KEYS_POLL_MS, limit - (now - started))))
    // A page held busy past the pause could not take keys meanwhile: that time is no stall.
    const after = deps.now()
    if (after - before > KEYS_POLL_MS * 4) movedAt += after - before
  }
}

let windowCounter: KeyCounter | null = null

/** Starts counting the current window's keys; call once, before the page takes any input. */
export function countWindowKeys(): KeyCounter {
  windowCounter ??= countKeys(window)
  return windowCounter
}

/** Waits for the keys the shell handed the current window (see waitForKeys). */
export function awaitWindowKeys(budget: KeysBudget, progress?: () => void): Promise<KeysArrival> {
  const counter = countWindowKeys()
  return waitForKeys(budget, {
    delivered: AppWindow.deliveredKeys,
    handled: counter.handled,
    now: () => performance.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    progress,
  })
}
