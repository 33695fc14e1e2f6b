// The usage statistics status as its commands and "usage:changed" carry it.

export interface UsageAnalyticsStatus {
  available: boolean
  ready: boolean
  enabled: boolean
  revision: number
  error: string | null
}
