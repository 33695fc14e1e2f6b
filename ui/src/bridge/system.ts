// What the desktop says about the user's preferences.
import { shell } from './index'

export function systemTheme(): Promise<'light' | 'dark'> {
  return shell<'light' | 'dark'>('app.systemTheme')
}

export function systemLocale(): Promise<string> {
  return shell<string>('app.systemLocale')
}

export function openUrl(url: string): Promise<void> {
  return shell('opener.openUrl', { url }).then(() => undefined)
}

export function showNotification(title: string, body: string): Promise<void> {
  return shell('notification.show', { title, body }).then(() => undefined)
}
