/**
 * The number typed into a minutes field, or null while the field is blank or holds no number
 * (the value shown then stays what it was). Not clamped: that happens where it is used.
 */
export function typedMinutes(event: Event): number | null {
  const raw = (event.target as HTMLInputElement).value.trim()
  if (raw === '') return null
  const value = Number(raw)
  return Number.isNaN(value) ? null : value
}
