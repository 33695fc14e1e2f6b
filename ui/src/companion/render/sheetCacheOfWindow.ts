// The one sheet cache of the companion window, shared by its start-up and the sprite renderer.
import type { InjectionKey } from 'vue'
import { createSheetCache, type SheetCache } from './sheetCache'

export const sheetCacheKey: InjectionKey<SheetCache> = Symbol('sheetCache')

let cache: SheetCache | null = null

export function windowSheetCache(): SheetCache {
  cache ??= createSheetCache()
  return cache
}
