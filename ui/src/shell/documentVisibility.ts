// Whether this window's page is hidden, and a way to hear when that changes; safe where there is no
// document (tests in node).
export function documentHidden(): boolean {
  return typeof document !== 'undefined' && document.visibilityState === 'hidden'
}

/** Returns the unsubscribe. */
export function onDocumentVisibility(listener: () => void): () => void {
  if (typeof document === 'undefined') return () => {}
  document.addEventListener('visibilitychange', listener)
  return () => document.removeEventListener('visibilitychange', listener)
}
