// The calendar commands, typed. Rejections arrive as the bare code text.
import { invoke } from '../bridge'
import type { Calendar, CalendarEvent, EventData, Occurrence } from './types'

export function listCalendars(): Promise<Calendar[]> {
  return invoke<Calendar[]>('list_calendars')
}

export function saveCalendar(calendar: Calendar): Promise<Calendar> {
  return invoke<Calendar>('save_calendar', { calendar })
}

export interface QueryArgs {
  from: string
  to: string
  timeZone: string
  search: string
}

export function queryCalendar(args: QueryArgs): Promise<Occurrence[]> {
  return invoke<Occurrence[]>('query_calendar', { ...args })
}

export function getCalendarEvent(id: string): Promise<CalendarEvent> {
  return invoke<CalendarEvent>('get_calendar_event', { id })
}

export interface SaveEventArgs {
  id: string | null
  revision: number
  data: EventData
  original: string | null
}

export function saveCalendarEvent(args: SaveEventArgs): Promise<CalendarEvent> {
  return invoke<CalendarEvent>('save_calendar_event', { ...args })
}

export interface DeleteEventArgs {
  id: string
  revision: number
  original: string | null
}

/** Answers the undo token. */
export function deleteCalendarEvent(args: DeleteEventArgs): Promise<string> {
  return invoke<string>('delete_calendar_event', { ...args })
}

export function undoCalendarDelete(token: string): Promise<null> {
  return invoke<null>('undo_calendar_delete', { token })
}
