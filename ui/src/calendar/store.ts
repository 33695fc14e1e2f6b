// The calendar window's state: the last answers of the calendar commands, what the user looks at,
// and the one user operation that may run at a time. It keeps no calendar data of its own and is
// kept current only by the native change notices: every change goes through a command, whose
// "calendar:changed" (sent to every window, this one included) loads the answers again.
import { defineStore } from 'pinia'
import { computed, nextTick, onScopeDispose, ref, shallowRef, watch } from 'vue'
import { rejectionText } from '../bridge'
import { text, type MessageKey } from '../i18n'
import { useEventBus } from '../shell/eventBus'
import { awaitWindowKeys, type KeysArrival, type KeysBudget } from '../shell/keysInFlight'
import {
  assertNotPreparingUpdate,
  registerUpdateSaveHandler,
  trackPendingOperation,
} from '../shell/updatePreparation'
import * as commands from './commands'
import {
  addDays,
  addMonths,
  localDateTime,
  newEventData,
  overlapsRange,
  systemZone,
  todayIn,
  visibleRange,
  type DateRange,
} from './dates'
import { changeOf } from './editorModel'
import { errorKey } from './errors'
import {
  cloneData,
  type Calendar,
  type CalendarView,
  type DetailState,
  type DisplayItem,
  type EditorDraft,
  type EditorState,
  type EditScope,
  type EventData,
  type Occurrence,
} from './types'
import { readStoredView, writeStoredView } from './viewStore'

export const SEARCH_DELAY_MS = 200
/** A session end waits this long at most for the keys typed before it, leaving time to save. */
export const SESSION_END_KEYS_MS = 3000

/** The window's answer to an exit, with why it is not saved. */
interface ExitAnswer {
  saved: boolean
  reason?: string
}

/** Waits for the keys in flight to this window; replaced in tests. */
let awaitKeys: (budget: KeysBudget, progress?: () => void) => Promise<KeysArrival> = awaitWindowKeys

/** Tests: how the calendar waits for the keys typed before an exit (the window's by default). */
export function setCalendarKeysWait(wait: typeof awaitKeys | null): void {
  awaitKeys = wait ?? awaitWindowKeys
}
/** The days that navigation keeps to (text comparison, both included). */
export const FIRST_DAY = '1901-01-01'
export const LAST_DAY = '2199-12-01'

export function displayItem(occurrence: Occurrence, zone: string): DisplayItem {
  return {
    ...occurrence,
    displayStart:
      occurrence.startMs === null ? occurrence.data.start : localDateTime(occurrence.startMs, zone),
    displayEnd:
      occurrence.endMs === null ? occurrence.data.end : localDateTime(occurrence.endMs, zone),
  }
}

/** Whether two values read from JSON hold the same: objects key by key, arrays in order. */
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false
    for (let i = 0; i < a.length; i += 1) if (!sameJson(a[i], b[i])) return false
    return true
  }
  const left = a as Record<string, unknown>
  const right = b as Record<string, unknown>
  const keys = Object.keys(left)
  if (keys.length !== Object.keys(right).length) return false
  for (const key of keys) {
    if (!Object.hasOwn(right, key) || !sameJson(left[key], right[key])) return false
  }
  return true
}

/** Whether the search field holds a search (anything but white space). */
export function isSearchText(search: string): boolean {
  return search.trim() !== ''
}

export const useCalendarWindow = defineStore('calendarWindow', () => {
  const zone = ref(systemZone())
  const selectedDay = ref(todayIn(zone.value))
  const view = ref<CalendarView>('month')
  const calendars = ref<Calendar[]>([])
  // Answers are replaced whole, never changed in place: a month of many items is read as it is,
  // not through a reactive copy of every item.
  const items = shallowRef<DisplayItem[]>([])
  const search = ref('')
  const searchFrom = ref(selectedDay.value)
  const searchTo = ref(addDays(selectedDay.value, 90))
  const loading = ref(false)
  const busy = ref(false)
  const errorMessage = ref<MessageKey | null>(null)
  const undoToken = ref<string | null>(null)
  const editor = ref<EditorState | null>(null)
  const detail = ref<DetailState | null>(null)
  const ready = ref(false)

  /** The catalogue text of the last failure, in the current locale; "" when none. */
  const error = computed(() => (errorMessage.value ? text(errorMessage.value) : ''))
  const searching = computed(() => isSearchText(search.value))
  const range = computed<DateRange>(() =>
    searching.value
      ? { from: searchFrom.value, to: addDays(searchTo.value, 1) }
      : visibleRange(selectedDay.value, view.value),
  )

  function fail(failure: unknown): void {
    errorMessage.value = errorKey(failure)
  }

  function clearError(): void {
    errorMessage.value = null
  }

  let loadCounter = 0
  // The range the items answer.
  let answered: DateRange = { from: '', to: '' }
  // The calendars change only with a notice: a load for another range asks for the occurrences
  // alone once the list is known to be as of the last notice (the two asked together answer later).
  let notices = 0
  let listedAt = -1

  async function load(): Promise<void> {
    const mine = ++loadCounter
    loading.value = true
    clearError()
    const { from, to } = range.value
    // Until its answer comes, a new range shows only what the last answer has within it: a switch
    // to a shorter view never lays out the longer one's items first.
    if (from !== answered.from || to !== answered.to) {
      const kept = items.value.filter((item) => overlapsRange(item, { from, to }))
      if (kept.length !== items.value.length) items.value = kept
    }
    const asOf = notices
    try {
      const [calendarList, occurrences] = await Promise.all([
        listedAt === asOf ? null : commands.listCalendars(),
        commands.queryCalendar({ from, to, timeZone: zone.value, search: search.value }),
      ])
      if (mine !== loadCounter) return
      if (calendarList !== null) {
        calendars.value = calendarList
        listedAt = asOf
      }
      const next = occurrences.map((o) => displayItem(o, zone.value))
      // An answer that holds just what is drawn (a reload after a change elsewhere, a switch
      // whose kept items were all of its answer) leaves the views as they are: a busy week is not
      // worked out and compared again block by block for nothing.
      if (!sameJson(next, items.value)) items.value = next
      answered = { from, to }
    } catch (failure) {
      if (mine !== loadCounter) return
      items.value = []
      fail(failure)
    } finally {
      if (mine === loadCounter) loading.value = false
    }
  }

  // Change notices come in bursts (a drop and its save, another window's many saves): one that
  // comes while its reload runs asks for one more after it, however many come, rather than a
  // query of the whole range for each.
  let reloading = false
  let reloadAgain = false

  async function reloadOnChange(): Promise<void> {
    notices += 1
    if (reloading) {
      reloadAgain = true
      return
    }
    reloading = true
    try {
      do {
        reloadAgain = false
        await load()
      } while (reloadAgain)
    } finally {
      reloading = false
    }
  }

  let running: Promise<unknown> | null = null

  /** Runs one user operation; ignored while another runs. */
  function operate<T>(work: () => Promise<T>): Promise<T | undefined> {
    if (busy.value) return Promise.resolve(undefined)
    busy.value = true
    clearError()
    const operation = (async () => {
      try {
        return await work()
      } catch (failure) {
        fail(failure)
        return undefined
      } finally {
        busy.value = false
        running = null
      }
    })()
    running = operation
    return operation
  }

  /** Resolves once no operation runs (an operation never rejects). */
  async function settled(): Promise<void> {
    while (running !== null) await running
  }

  function navigate(step: -1 | 1): void {
    const day = selectedDay.value
    const next =
      view.value === 'month'
        ? addMonths(day, step)
        : addDays(day, step * (view.value === 'week' ? 7 : view.value === 'agenda' ? 30 : 1))
    if (next !== '' && next >= FIRST_DAY && next <= LAST_DAY) selectedDay.value = next
  }

  function goToday(): void {
    selectedDay.value = todayIn(zone.value)
  }

  /** Shows one day in the day view, leaving the search. */
  function openDay(day: string): void {
    selectedDay.value = day
    view.value = 'day'
    search.value = ''
  }

  function create(day?: string, startMinute?: number, endMinute?: number): void {
    clearError()
    const calendar = calendars.value.find((c) => c.visible) ?? calendars.value[0]
    if (!calendar) return
    editor.value = {
      event: null,
      occurrence: null,
      data: newEventData(day ?? selectedDay.value, calendar.id, zone.value, startMinute, endMinute),
    }
  }

  function inspect(item: DisplayItem): Promise<void> {
    return operate(async () => {
      const event = await commands.getCalendarEvent(item.eventId)
      detail.value = { item, event }
    }).then(() => undefined)
  }

  function editDetail(duplicate = false): void {
    const open = detail.value
    if (!open) return
    const data = cloneData(open.item.data)
    const rule = open.event.data.recurrence
    data.recurrence = duplicate || !rule ? null : cloneData(open.event.data).recurrence
    editor.value = {
      event: duplicate ? null : open.event,
      occurrence: duplicate ? null : open.item,
      data,
    }
    detail.value = null
  }

  function closeEditor(): void {
    editor.value = null
    clearError()
  }

  function closeDetail(): void {
    detail.value = null
  }

  function save(data: EventData, scope: EditScope): Promise<void> {
    return operate(async () => {
      const open = editor.value
      if (!open) return
      const recurs = open.event?.data.recurrence != null
      await commands.saveCalendarEvent({
        id: open.event?.id ?? null,
        revision: open.event?.revision ?? 0,
        data,
        original:
          scope === 'one' && recurs && open.occurrence ? open.occurrence.originalStart : null,
      })
      editor.value = null
    }).then(() => undefined)
  }

  function remove(scope: EditScope): Promise<void> {
    return operate(async () => {
      const open = detail.value
      if (!open) return
      const recurs = open.event.data.recurrence != null
      const token = await commands.deleteCalendarEvent({
        id: open.event.id,
        revision: open.event.revision,
        original: scope === 'one' && recurs ? open.item.originalStart : null,
      })
      undoToken.value = token
      detail.value = null
    }).then(() => undefined)
  }

  function undo(): Promise<void> {
    return operate(async () => {
      const token = undoToken.value
      if (token === null) return
      try {
        await commands.undoCalendarDelete(token)
      } catch (failure) {
        // A token the native side refuses for good is no use to the bar: "notFound" (used or
        // expired) or "conflict" (the cancelled occurrence's series was written since).
        const code = rejectionText(failure)
        if (code !== 'conflict' && code !== 'notFound') throw failure
        undoToken.value = null
        if (code === 'conflict') {
          errorMessage.value = 'calendar.undoConflict'
          return
        }
        throw failure
      }
      undoToken.value = null
    }).then(() => undefined)
  }

  function forgetUndo(): void {
    undoToken.value = null
  }

  /** Saves one calendar; true on success. */
  async function changeCalendar(calendar: Calendar): Promise<boolean> {
    const saved = await operate(async () => {
      await commands.saveCalendar(calendar)
      return true
    })
    return saved === true
  }

  /** Applies a drag of the grid: a series asks for its scope in the editor first. */
  function move(item: DisplayItem, data: EventData): Promise<void> {
    return operate(async () => {
      const event = await commands.getCalendarEvent(item.eventId)
      if (event.data.recurrence) {
        const moved = cloneData(data)
        moved.recurrence = cloneData(event.data).recurrence
        editor.value = { event, occurrence: item, data: moved, change: changeOf(item, data) }
        return
      }
      await commands.saveCalendarEvent({
        id: event.id,
        revision: event.revision,
        data,
        original: null,
      })
    }).then(() => undefined)
  }

  /** Whether the window may close now; when not, it says why. */
  function canLeave(): boolean {
    if (editor.value === null && !busy.value) return true
    errorMessage.value = 'calendar.finishEditing'
    return false
  }

  /** The open editor's work as its Save button would send it, or null when its form is invalid. */
  let editorDraft: (() => EditorDraft | null) | null = null

  /** The editor hands over its working copy for a session end; answers the release. */
  function holdEditorDraft(read: () => EditorDraft | null): () => void {
    editorDraft = read
    return () => {
      if (editorDraft === read) editorDraft = null
    }
  }

  // Set once a session end saved the editor's event before every key typed into it came: the rest
  // went past its fields, so every later answer of that end (asked again until its bound) still
  // says why the window is not saved.
  let storedShort: string | null = null

  /**
   * The exit answer, once the keys typed before it arrived. A Quit lets a running save finish
   * first, then answers `canLeave`: the person at the screen saves or cancels the editor. A
   * session end does not wait for anyone: it saves the editor's event when it is valid and
   * otherwise leaves it. Keys that did not arrive make the answer "not saved", with why.
   */
  async function leaveForExit(sessionEnd: boolean, requestId: number): Promise<ExitAnswer> {
    // Keys already delivered to the page (an Enter that saves, the rest of a title) are handled
    // first: a session end waits for them within its bound, a Quit as long as they come.
    const keys = await awaitKeys(
      sessionEnd ? { limitMs: SESSION_END_KEYS_MS } : { patient: true },
      sessionEnd
        ? undefined
        : () => void bus.send('app:prepare-exit-progress', { requestId, label: 'calendar' }),
    )
    // The save an Enter started is under way once its key was handled.
    await new Promise((resolve) => setTimeout(resolve, 0))
    await settled()
    const missing = !keys.arrived ? keys.reason : sessionEnd ? storedShort : null
    if (!sessionEnd || editor.value === null) {
      if (missing !== null) return { saved: false, reason: missing }
      return { saved: canLeave() }
    }
    const outcome = await saveEditorForSessionEnd()
    // What arrived is stored; the exit still hears that it is not all that was typed. A save
    // tried before the rest came has lost it for good (the fields take no key while it runs, and
    // none once it closed the editor); an editor left alone untried takes the rest and is saved
    // whole when asked again.
    if (missing !== null) {
      if (outcome !== 'untried') storedShort = missing
      return { saved: false, reason: missing }
    }
    return { saved: outcome !== 'retry' }
  }

  /**
   * Saves the open editor's event for a session end: 'stored', 'refused' (for what it holds, so
   * no later attempt stores it either), 'retry' (it may pass when asked again) or 'untried' (its
   * form is not valid).
   */
  async function saveEditorForSessionEnd(): Promise<'stored' | 'refused' | 'retry' | 'untried'> {
    // The fields were disabled while the operation ran: checked once drawn enabled again.
    await nextTick()
    const draft = editorDraft?.() ?? null
    if (draft === null) {
      console.warn('캘린더 세션 종료: 올바르지 않은 편집 중 일정은 저장하지 않는다')
      return 'untried'
    }
    await save(draft.data, draft.scope)
    if (editor.value === null) return 'stored'
    if (errorMessage.value !== 'calendar.errors.storage') {
      console.warn('캘린더 세션 종료: 거부된 편집 중 일정은 저장하지 않는다', errorMessage.value)
      return 'refused'
    }
    return 'retry'
  }

  // Watched members start loads only once the first load has begun.
  watch([selectedDay, view, zone, searchFrom, searchTo], () => {
    if (ready.value) void load()
  })

  let searchTimer: ReturnType<typeof setTimeout> | null = null
  watch(search, (next, before) => {
    if (!ready.value) return
    if (searchTimer !== null) clearTimeout(searchTimer)
    // A changed search shows its loading state until its own answer comes: the last answer (the
    // month's thousands of items, or another text's matches) is no answer to it, and drawn as an
    // agenda it would lay out every one of them. Answers still on their way are dropped.
    if (isSearchText(next) || isSearchText(before)) {
      loadCounter += 1
      loading.value = true
      answered = { from: '', to: '' }
      if (items.value.length > 0) items.value = []
    }
    searchTimer = setTimeout(() => {
      searchTimer = null
      void load()
    }, SEARCH_DELAY_MS)
  })

  watch(view, (next) => {
    if (!ready.value) return
    try {
      assertNotPreparingUpdate()
    } catch (failure) {
      fail(failure)
      return
    }
    trackPendingOperation(writeStoredView(next)).catch(fail)
  })

  const bus = useEventBus()
  const stopSaveHandler = registerUpdateSaveHandler(async () => canLeave())

  /** Reads the stored view, subscribes to the notices and runs the first load. */
  async function start(): Promise<void> {
    try {
      view.value = await readStoredView()
    } catch (failure) {
      console.error('캘린더 보기 설정 읽기 실패', failure)
    }
    try {
      await bus.on('calendar:changed', () => void reloadOnChange())
      await bus.on('app:prepare-exit', ({ payload }) => {
        const requestId = payload?.requestId
        if (typeof requestId !== 'number') return
        void leaveForExit(payload?.sessionEnd === true, requestId)
          .then(({ saved, reason }) => {
            if (reason !== undefined) console.error('캘린더 종료 저장 실패', reason)
            return bus.send('app:prepare-exit-result', {
              requestId,
              label: 'calendar',
              saved,
              ...(reason === undefined ? {} : { reason }),
            })
          })
          .catch((failure) => console.error('캘린더 종료 응답 실패', failure))
      })
    } catch (failure) {
      console.error('캘린더 알림 구독 실패', failure)
    }
    // Changes made while starting (the stored view) neither load nor write.
    await nextTick()
    ready.value = true
    await load()
  }

  onScopeDispose(() => {
    loadCounter += 1
    if (searchTimer !== null) clearTimeout(searchTimer)
    stopSaveHandler()
  })

  return {
    zone,
    selectedDay,
    view,
    calendars,
    items,
    search,
    searchFrom,
    searchTo,
    loading,
    busy,
    errorMessage,
    error,
    undoToken,
    editor,
    detail,
    ready,
    searching,
    range,
    start,
    load,
    navigate,
    goToday,
    openDay,
    create,
    inspect,
    editDetail,
    closeEditor,
    closeDetail,
    save,
    remove,
    undo,
    forgetUndo,
    changeCalendar,
    move,
    canLeave,
    holdEditorDraft,
    clearError,
  }
})

export type CalendarWindowState = ReturnType<typeof useCalendarWindow>
