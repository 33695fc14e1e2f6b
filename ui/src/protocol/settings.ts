// The theme as the settings notices carry it and the window chrome takes it.

export type ThemePreference = 'system' | 'light' | 'dark'

export type ResolvedTheme = 'light' | 'dark'
