/** The kinds of the feature windows, which the dashboard and the companion open. */
export const featureKinds = ['memo', 'timer', 'focus', 'reminder', 'calendar'] as const

export type FeatureKind = (typeof featureKinds)[number]

export function isFeatureKind(value: unknown): value is FeatureKind {
  return (featureKinds as readonly unknown[]).includes(value)
}

export const windowKinds = [
  'main',
  'companion',
  'companion-menu',
  'companion-list',
  ...featureKinds,
] as const

export type WindowKindName = (typeof windowKinds)[number]

/** The kinds a label can map to: the companion trio all count as "companion". */
export type WindowKind = Exclude<WindowKindName, 'companion-menu' | 'companion-list'>

/** The kind of a window label, or null for a label of no known kind. */
export function windowKindOfLabel(label: string): WindowKind | null {
  if (label.startsWith('companion')) return 'companion'
  const dash = label.indexOf('-')
  const head = dash < 0 ? label : label.slice(0, dash)
  return (windowKinds as readonly string[]).includes(head) ? (head as WindowKind) : null
}
