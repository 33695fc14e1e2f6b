// The calendar window's store file: the view it opens with.
import { loadStore } from '../bridge/store'
import type { CalendarView } from './types'

export const CALENDAR_VIEW_FILE = 'calendar-view.json'

/** "day", "week" or "agenda" as stored; "month" for anything else, a missing key included. */
export function storedView(value: unknown): CalendarView {
  return value === 'day' || value === 'week' || value === 'agenda' ? value : 'month'
}

export async function readStoredView(): Promise<CalendarView> {
  const store = await loadStore(CALENDAR_VIEW_FILE)
  return storedView(await store.get('view'))
}

export async function writeStoredView(view: CalendarView): Promise<void> {
  const store = await loadStore(CALENDAR_VIEW_FILE)
  await store.set('view', view)
  await store.save()
}
