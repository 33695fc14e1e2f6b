// The rules and numbers of the calendar grid: chips per month cell, the items of a day, the
// columns of a day's time grid, the quarter hour under the pointer, and what a dropped or resized
// item becomes.
import { addDays, dateTimeAt, daysBetween, minuteOfDay, overlapsDay } from './dates'
import type { DisplayItem, EventData } from './types'

/** Pixels per minute of the time grid: an hour is 48 px, a quarter hour 12 px. */
export const PX_PER_MINUTE = 0.8
export const QUARTER_PX = 12
export const DAY_MINUTES = 1440
export const LAST_QUARTER = 1425

/** How many chips a month cell holds for a month grid of that height. */
export function chipsPerCell(gridHeight: number): number {
  const fit = Math.floor(((gridHeight - 30) / 6 - 48) / 24)
  return Math.min(6, Math.max(1, Number.isFinite(fit) ? fit : 1))
}

function shownFirst(a: DisplayItem, b: DisplayItem): number {
  if (a.data.allDay !== b.data.allDay) return a.data.allDay ? -1 : 1
  return a.displayStart < b.displayStart ? -1 : a.displayStart > b.displayStart ? 1 : 0
}

/**
 * The items shown on each of the days (ascending dates): all-day items first, then by display
 * start. Each day's bounds are worked out once and the items sorted once, then placed in one
 * pass, so a month of many items costs about as much as reading them.
 */
export function itemsByDay(
  items: readonly DisplayItem[],
  days: readonly string[],
): Map<string, DisplayItem[]> {
  // The bounds of day i in both forms that overlapsDay compares with.
  const starts = days.map((day) => [day, `${day}T00:00`] as const)
  const ends = days.map((day) => {
    const next = addDays(day, 1)
    return [next, `${next}T00:00`] as const
  })
  const buckets = days.map((): DisplayItem[] => [])
  for (const item of [...items].sort(shownFirst)) {
    const form = item.data.allDay ? 0 : 1
    // The first day that ends after the item starts; the item shows from there on for as long as
    // it has not ended by the day's start.
    let low = 0
    let high = days.length
    while (low < high) {
      const middle = (low + high) >> 1
      if (item.displayStart < ends[middle][form]) high = middle
      else low = middle + 1
    }
    for (let i = low; i < days.length && item.displayEnd > starts[i][form]; i++) {
      buckets[i].push(item)
    }
  }
  return new Map(days.map((day, i) => [day, buckets[i]]))
}

/** The items shown on a day: all-day items first, then by display start. */
export function dayItems(items: readonly DisplayItem[], day: string): DisplayItem[] {
  return itemsByDay(items, [day]).get(day) ?? []
}

export interface TimedBlock {
  item: DisplayItem
  /** Minutes of the day, 0 to 1440. */
  start: number
  end: number
  column: number
  columns: number
}

/** The timed blocks of one day column, side by side where they overlap. */
export function layoutDay(items: readonly DisplayItem[], day: string): TimedBlock[] {
  const blocks: TimedBlock[] = items
    .filter((item) => !item.data.allDay && overlapsDay(item, day))
    .map((item) => ({
      item,
      start: item.displayStart.slice(0, 10) < day ? 0 : minuteOfDay(item.displayStart),
      end: item.displayEnd.slice(0, 10) > day ? DAY_MINUTES : minuteOfDay(item.displayEnd),
      column: 0,
      columns: 1,
    }))
    .sort((a, b) => a.start - b.start || b.end - a.end)

  let cluster: TimedBlock[] = []
  let columnEnds: number[] = []
  let clusterEnd = -1
  const close = () => {
    for (const block of cluster) block.columns = columnEnds.length
    cluster = []
    columnEnds = []
  }
  for (const block of blocks) {
    if (cluster.length && block.start >= clusterEnd) close()
    let column = columnEnds.findIndex((end) => end <= block.start)
    if (column < 0) {
      column = columnEnds.length
      columnEnds.push(block.end)
    } else {
      columnEnds[column] = block.end
    }
    block.column = column
    cluster.push(block)
    clusterEnd = cluster.length === 1 ? block.end : Math.max(clusterEnd, block.end)
  }
  close()
  return blocks
}

/** The quarter hour under a point that lies `offsetY` pixels below a day column's top. */
export function quarterAt(offsetY: number): number {
  const quarter = Math.floor(offsetY / QUARTER_PX) * 15
  return Math.min(LAST_QUARTER, Math.max(0, Number.isFinite(quarter) ? quarter : 0))
}

export interface Selection {
  day: string
  start: number
  end: number
}

/** The span a selection stands for: at least a quarter hour, both end quarters included. */
export function orderedSelection(selection: Selection): Selection {
  return {
    day: selection.day,
    start: Math.min(selection.start, selection.end - 15),
    end: Math.max(selection.start + 15, selection.end),
  }
}

function addMinutes(dateTime: string, minutes: number): string {
  return dateTimeAt(dateTime.slice(0, 10), minuteOfDay(dateTime) + minutes)
}

/** A point of a drag: its day and, over a time column, the pixels below the column's top. */
export interface GridPoint {
  day: string
  y?: number
}

/**
 * How far a drag from `from` to `to` moves an item, in minutes: the days between them, and in the
 * time grid the vertical distance snapped to the nearest quarter hour. Where it was grabbed does
 * not matter; only how far the pointer went.
 */
export function dragOffset(from: GridPoint, to: GridPoint): number {
  const days = daysBetween(from.day, to.day)
  if (!Number.isFinite(days)) return 0
  if (from.y === undefined || to.y === undefined) return days * DAY_MINUTES
  const quarters = Math.round((to.y - from.y) / QUARTER_PX)
  return days * DAY_MINUTES + (Number.isFinite(quarters) ? quarters * 15 : 0)
}

/**
 * The data an item gets when a drag grabbed at `from` drops it at `to`: it moves by the pointer's
 * displacement (whole days for an all-day item) and keeps its length. A timed item takes the
 * window's zone and the wall-clock times shown in it.
 */
export function movedEventData(
  item: DisplayItem,
  from: GridPoint,
  to: GridPoint,
  zone: string,
): EventData {
  const offset = dragOffset(from, to)
  if (item.data.allDay) {
    const days = Math.trunc(offset / DAY_MINUTES)
    return {
      ...item.data,
      start: addDays(item.displayStart, days),
      end: addDays(item.displayEnd, days),
    }
  }
  return {
    ...item.data,
    timeZone: zone,
    start: addMinutes(item.displayStart, offset),
    end: addMinutes(item.displayEnd, offset),
  }
}

/** The data a timed item gets when its end is dragged to the quarter hour `minute` of `day`. */
export function resizedEventData(
  item: DisplayItem,
  day: string,
  minute: number,
  zone: string,
): EventData {
  return { ...item.data, timeZone: zone, start: item.displayStart, end: dateTimeAt(day, minute) }
}

/** A copy of the item as it would be with the data. */
export function previewOf(item: DisplayItem, data: EventData): DisplayItem {
  return { ...item, data, displayStart: data.start, displayEnd: data.end }
}

/** A span of a day's minutes, `from` included, `to` excluded. */
export interface MinuteSpan {
  from: number
  to: number
}

/** Minutes a block of the grid stands for at least: the height of its smallest drawing. */
const DRAWN_MINUTES = 15
/** The drawn window moves in whole hours, so a scroll redraws once an hour at most. */
const WINDOW_STEP = 60

/**
 * The minutes of the day columns to draw blocks for when `top` to `top + height` pixels of the
 * columns are in view: the view and half as much again above and below, in whole hours.
 */
export function timeWindow(top: number, height: number): MinuteSpan {
  const shown = Math.max(0, height) / PX_PER_MINUTE
  const first = (Number.isFinite(top) ? top : 0) / PX_PER_MINUTE
  const from = Math.floor((first - shown / 2) / WINDOW_STEP) * WINDOW_STEP
  const to = Math.ceil((first + shown * 1.5) / WINDOW_STEP) * WINDOW_STEP
  return {
    from: Math.min(DAY_MINUTES, Math.max(0, Number.isFinite(from) ? from : 0)),
    to: Math.min(DAY_MINUTES, Math.max(0, Number.isFinite(to) ? to : DAY_MINUTES)),
  }
}

/** Whether a block's drawing (at least a quarter hour tall) meets the span. */
export function meetsSpan(block: TimedBlock, span: MinuteSpan): boolean {
  return block.start < span.to && Math.max(block.end, block.start + DRAWN_MINUTES) > span.from
}
