// The window's own calendar shapes; the records the commands send and take are kept in
// ../protocol/calendar.ts, where the bridge reads them.

import type { EventData, CalendarEvent, Calendar, Occurrence } from '../protocol/calendar'
export type {
  Frequency,
  Recurrence,
  EventData,
  CalendarException,
  CalendarEvent,
  Calendar,
  Occurrence,
} from '../protocol/calendar'

export const calendarColors = ['orange', 'green', 'blue', 'purple', 'rose'] as const
export type CalendarColor = (typeof calendarColors)[number]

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
