// The web engine queues a page's keys and its clicks apart, so one can overtake the other: keys
// typed at once after a click into another field could land in the field the keyboard had. The
// shell keeps them in the order they were made: it holds a key while a click it handed this page
// is not yet handled, and a click while keys are not. The page tells it what it has handled: once
// when it starts (the shell then orders its input), after each press it takes, and, when the
// shell asks ("shell:input-wanted"), as soon as it has handled what was asked, with word of its
// progress meanwhile so that a page that is merely slow is waited for.
import { AppWindow } from '../bridge/window'
import { countWindowKeys, type KeyCounter } from './keysInFlight'

/** While the shell waits, the page tells it at least this often that it is still taking input. */
export const INPUT_PROGRESS_MS = 500

export interface InputCounts {
  keys: number
  presses: number
}

export interface InputOrderDeps {
  counter: Pick<KeyCounter, 'handled' | 'pressed' | 'onCount'>
  tell(counts: InputCounts): void
  /** Hears the shell's asks; resolves with the unsubscribe. */
  onWanted(handler: (want: unknown) => void): Promise<() => void>
  now(): number
}

export interface InputOrderAnswers {
  stop(): Promise<void>
}

function asCounts(value: unknown): InputCounts | null {
  if (typeof value !== 'object' || value === null) return null
  const { keys, presses } = value as Record<string, unknown>
  if (typeof keys !== 'number' || typeof presses !== 'number') return null
  if (!Number.isFinite(keys) || !Number.isFinite(presses)) return null
  return { keys, presses }
}

/** Answers the shell's asks from the page's counts until stopped; arms no timer. */
export async function answerInputOrder(deps: InputOrderDeps): Promise<InputOrderAnswers> {
  const counts = (): InputCounts => ({
    keys: deps.counter.handled(),
    presses: deps.counter.pressed(),
  })
  const reached = (want: InputCounts) => {
    const now = counts()
    return now.keys >= want.keys && now.presses >= want.presses
  }
  let listening = false
  let wanted: InputCounts | null = null
  let toldAt = 0
  const tell = () => {
    toldAt = deps.now()
    deps.tell(counts())
  }
  const stopCounting = deps.counter.onCount((what) => {
    // Until the shell can ask, it is told nothing: it orders this page's input once it heard.
    if (!listening) return
    if (wanted !== null) {
      if (reached(wanted)) {
        wanted = null
        tell()
        return
      }
      if (deps.now() - toldAt >= INPUT_PROGRESS_MS) {
        tell()
        return
      }
    }
    if (what === 'press') tell()
  })
  const stopListening = await deps.onWanted((payload) => {
    const want = asCounts(payload)
    if (want === null) return
    if (reached(want)) {
      wanted = null
      tell()
    } else {
      wanted = want
    }
  })
  listening = true
  tell()
  return {
    async stop() {
      listening = false
      wanted = null
      stopCounting()
      stopListening()
    },
  }
}

/** Starts answering for the current window; call once, after countWindowKeys. */
export function answerWindowInputOrder(): Promise<InputOrderAnswers> {
  return answerInputOrder({
    counter: countWindowKeys(),
    tell: (counts) => {
      // A shell that cannot hear it orders nothing: the input goes on as the engine takes it.
      AppWindow.inputHandled(counts).catch(() => undefined)
    },
    onWanted: (handler) => AppWindow.onInputWanted(handler),
    now: () => performance.now(),
  })
}
