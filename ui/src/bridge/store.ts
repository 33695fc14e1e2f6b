// The shell's key-value store files ("settings.json", ...), shared by all windows.
import { shell } from './index'

export interface StoreFile {
  readonly file: string
  get<T = unknown>(key: string): Promise<T | null>
  set(key: string, value: unknown): Promise<void>
  save(): Promise<void>
}

const loads = new Map<string, Promise<StoreFile>>()

function open(file: string): Promise<StoreFile> {
  const handle: StoreFile = {
    file,
    get: <T>(key: string) => shell<T | null>('store.get', { file, key }),
    set: async (key, value) => {
      await shell('store.set', { file, key, value })
    },
    save: async () => {
      await shell('store.save', { file })
    },
  }
  // The first read makes the shell load the file, so a file it cannot read fails the load here.
  return shell('store.entries', { file }).then(() => handle)
}

/** Loads a store file once per page: later requests share the same load, pending or done. */
export function loadStore(file: string): Promise<StoreFile> {
  let load = loads.get(file)
  if (!load) {
    load = open(file)
    loads.set(file, load)
  }
  return load
}

/** Forgets the loads of this page (tests start each case afresh). */
export function resetStoreLoads(): void {
  loads.clear()
}
