// The calendar commands, typed. Rejections arrive as the bare code text.
import { invoke } from '../bridge'
import type { Calendar, CalendarEvent, Occurrence } from './types'
import type { QueryArgs, SaveEventArgs, DeleteEventArgs } from '../protocol/calendar'
export type { QueryArgs, SaveEventArgs, DeleteEventArgs } from '../protocol/calendar'

export function listCalendars(): Promise<Calendar[]> {
  return invoke('list_calendars')
}

export function saveCalendar(calendar: Calendar): Promise<Calendar> {
  return invoke('save_calendar', { calendar })
}

export function queryCalendar(args: QueryArgs): Promise<Occurrence[]> {
  return invoke('query_calendar', { ...args })
}

export function getCalendarEvent(id: string): Promise<CalendarEvent> {
  return invoke('get_calendar_event', { id })
}

export function saveCalendarEvent(args: SaveEventArgs): Promise<CalendarEvent> {
  return invoke('save_calendar_event', { ...args })
}

/** Answers the undo token. */
export function deleteCalendarEvent(args: DeleteEventArgs): Promise<string> {
  return invoke('delete_calendar_event', { ...args })
}

export function undoCalendarDelete(token: string): Promise<null> {
  return invoke('undo_calendar_delete', { token })
}
