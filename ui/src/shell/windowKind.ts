import type { FeatureKind, FeatureKinds, WindowKind, WindowKindNames } from '../protocol/windows'
export type { FeatureKind, WindowKind, WindowKindName } from '../protocol/windows'

// Typed by the protocol's lists, so a kind added there and missing here fails the type check.
export const featureKinds: Readonly<FeatureKinds> = [
  'memo',
  'timer',
  'focus',
  'reminder',
  'calendar',
]

export function isFeatureKind(value: unknown): value is FeatureKind {
  return (featureKinds as readonly unknown[]).includes(value)
}

export const windowKinds: Readonly<WindowKindNames> = [
  'main',
  'companion',
  'companion-menu',
  'companion-list',
  ...featureKinds,
]

/** The kind of a window label, or null for a label of no known kind. */
export function windowKindOfLabel(label: string): WindowKind | null {
  if (label.startsWith('companion')) return 'companion'
  const dash = label.indexOf('-')
  const head = dash < 0 ? label : label.slice(0, dash)
  return (windowKinds as readonly string[]).includes(head) ? (head as WindowKind) : null
}
