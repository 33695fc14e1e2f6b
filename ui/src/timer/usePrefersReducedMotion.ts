import { onScopeDispose, ref, type Ref } from 'vue'

/** Whether the desktop asks for reduced motion, followed while the calling scope lives. */
export function usePrefersReducedMotion(): Ref<boolean> {
  const reduced = ref(false)
  if (typeof window.matchMedia !== 'function') return reduced
  const query = window.matchMedia('(prefers-reduced-motion: reduce)')
  reduced.value = query.matches
  const follow = (event: MediaQueryListEvent) => (reduced.value = event.matches)
  query.addEventListener?.('change', follow)
  onScopeDispose(() => query.removeEventListener?.('change', follow))
  return reduced
}
