// The calendar records as the native commands send and take them, and the window's own shapes.

export type Frequency = 'daily' | 'weekly' | 'monthly' | 'yearly'

export interface Recurrence {
  frequency: Frequency
  interval: number
  /** Weekday numbers, 0 for Monday to 6 for Sunday. */
  weekdays: number[]
  until: string | null
  count: number | null
}

export interface EventData {
  calendarId: string
  title: string
  description: string
  location: string
  /** A date (all-day) or a local date-time in `timeZone`. */
  start: string
  /** Same form as `start`; exclusive for all-day events. */
  end: string
  allDay: boolean
  timeZone: string
  recurrence: Recurrence | null
}

export interface CalendarException {
  originalStart: string
  data: EventData | null
}

export interface CalendarEvent {
  id: string
  revision: number
  data: EventData
  exceptions: CalendarException[]
}

export const calendarColors = ['orange', 'green', 'blue', 'purple', 'rose'] as const
export type CalendarColor = (typeof calendarColors)[number]

export interface Calendar {
  id: string
  name: string
  color: string
  visible: boolean
}

/** One occurrence of a query answer; the instants are null for all-day data. */
export interface Occurrence {
  eventId: string
  originalStart: string
  data: EventData
  startMs: number | null
  endMs: number | null
}

/** An occurrence with its start and end as the window shows them, in the window's zone. */
export interface DisplayItem extends Occurrence {
  displayStart: string
  displayEnd: string
}

export const calendarViews = ['month', 'week', 'day', 'agenda'] as const
export type CalendarView = (typeof calendarViews)[number]

export type EditScope = 'one' | 'all'

/** How far a drag or a resize moved an occurrence's start and end, in minutes. */
export interface EventChange {
  start: number
  end: number
}

export interface EditorState {
  /** The stored event, or null for a new event (a duplicate included). */
  event: CalendarEvent | null
  /** The occurrence the editor was opened from, or null. */
  occurrence: DisplayItem | null
  data: EventData
  /** What a drag or resize of the occurrence did, which "All events" applies to the series. */
  change?: EventChange
}

/** What the editor's Save button sends: the data and the scope it applies to. */
export interface EditorDraft {
  data: EventData
  scope: EditScope
}

export interface DetailState {
  item: DisplayItem
  event: CalendarEvent
}

export function isCalendarColor(value: string): value is CalendarColor {
  return (calendarColors as readonly string[]).includes(value)
}

/** The colour an item or calendar is drawn in: "orange" for anything unknown. */
export function colorOf(calendars: readonly Calendar[], calendarId: string): CalendarColor {
  const color = calendars.find((c) => c.id === calendarId)?.color ?? 'orange'
  return isCalendarColor(color) ? color : 'orange'
}

export function cloneData(data: EventData): EventData {
  return {
    ...data,
    recurrence: data.recurrence
      ? { ...data.recurrence, weekdays: [...data.recurrence.weekdays] }
      : null,
  }
}
