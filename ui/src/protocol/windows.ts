// The window records: the pin status, a point in physical pixels, and the kinds of window.

export interface WindowPinStatus {
  revision: number
  supported: boolean
  pinned: boolean
  transparency: number
  error: string | null
}

export interface PhysicalPoint {
  x: number
  y: number
}

/** The kinds of the feature windows, which the dashboard and the companion open. */
export type FeatureKinds = ['memo', 'timer', 'focus', 'reminder', 'calendar']
export type FeatureKind = FeatureKinds[number]

export type WindowKindNames = [
  'main',
  'companion',
  'companion-menu',
  'companion-list',
  ...FeatureKinds,
]
export type WindowKindName = WindowKindNames[number]

/** The kinds a label can map to: the companion trio all count as "companion". */
export type WindowKind = Exclude<WindowKindName, 'companion-menu' | 'companion-list'>
