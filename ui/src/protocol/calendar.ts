// The calendar records as the calendar commands take and answer them.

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

export interface QueryArgs {
  from: string
  to: string
  timeZone: string
  search: string
}

export interface SaveEventArgs {
  id: string | null
  revision: number
  data: EventData
  original: string | null
}

export interface DeleteEventArgs {
  id: string
  revision: number
  original: string | null
}
