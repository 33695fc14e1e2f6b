/** One row of a DashboardEntryList. */
export interface DashboardEntry {
  id: string
  title: string
  meta?: string
  note?: string
}
