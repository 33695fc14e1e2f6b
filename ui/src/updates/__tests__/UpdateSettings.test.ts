import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { i18n } from '../../i18n'
import type { UpdaterSnapshot } from '../useUpdateState'
import UpdateSettings from '../UpdateSettings.vue'
import { downloadPercent, receivedMiB, updateErrorKey, updateStatusLine } from '../updateText'

const mounted: VueWrapper[] = []

function snapshot(overrides: Partial<UpdaterSnapshot> = {}): UpdaterSnapshot {
  return {
    revision: 1,
    currentVersion: '1.0.0',
    phase: 'idle',
    version: null,
    notes: null,
    checkedAt: null,
    downloadedBytes: 0,
    totalBytes: null,
    error: null,
    ...overrides,
  }
}

function render(props: {
  snapshot: UpdaterSnapshot | null
  busy?: boolean
  requestError?: string | null
}) {
  const wrapper = mount(UpdateSettings, {
    props: { busy: false, requestError: null, ...props },
    global: { plugins: [i18n] },
  })
  mounted.push(wrapper)
  return wrapper
}

const buttons = (w: VueWrapper) => w.findAll('button').map((b) => b.text())
const statusLines = (w: VueWrapper) =>
  w.findAll('[role="status"], [role="alert"]').map((p) => [p.attributes('role'), p.text()])
const primaryButton = (w: VueWrapper) =>
  w.findAll('.update-settings__button--primary').map((b) => b.text())

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
})

describe('UpdateSettings', () => {
  it('shows a dash and "not checked" before the first snapshot', () => {
    const w = render({ snapshot: null })
    expect(w.find('h3').text()).toBe('App updates')
    expect(w.find('section').attributes('aria-label')).toBe('App updates')
    expect(w.text()).toContain('Current version —')
    expect(statusLines(w)).toEqual([['status', 'Not checked yet']])
    expect(buttons(w)).toEqual(['Check for updates'])
    expect(primaryButton(w)).toEqual(['Check for updates'])
  })

  it('says one thing at a time: a failure in place of the check time and the phase', () => {
    const cases: Array<{
      snapshot: UpdaterSnapshot | null
      requestError: string | null
      line: [string, string | RegExp]
    }> = [
      // A first check that failed, from the daily check or from the button.
      {
        snapshot: snapshot({ error: 'network' }),
        requestError: null,
        line: ['alert', 'Check your connection and try again.'],
      },
      {
        snapshot: snapshot(),
        requestError: 'timeout',
        line: ['alert', 'The request timed out. Try again.'],
      },
      { snapshot: null, requestError: 'failed', line: ['alert', /^Unable to process the update/] },
      { snapshot: snapshot(), requestError: null, line: ['status', 'Not checked yet'] },
      {
        snapshot: snapshot({ checkedAt: 1_700_000_000_000 }),
        requestError: null,
        line: ['status', /^Last checked: /],
      },
      {
        snapshot: snapshot({ phase: 'upToDate', checkedAt: 1_700_000_000_000 }),
        requestError: null,
        line: ['status', 'You are up to date'],
      },
      {
        snapshot: snapshot({ phase: 'checking' }),
        requestError: null,
        line: ['status', 'Checking for updates…'],
      },
      {
        snapshot: snapshot({ phase: 'store' }),
        requestError: null,
        line: ['status', 'Updates are handled by the Microsoft Store'],
      },
    ]
    for (const c of cases) {
      const lines = statusLines(render({ snapshot: c.snapshot, requestError: c.requestError }))
      expect(lines).toHaveLength(1)
      expect(lines[0][0]).toBe(c.line[0])
      expect(lines[0][1]).toMatch(c.line[1])
    }
  })

  it('offers the download with the notes as text', () => {
    const w = render({
      snapshot: snapshot({
        phase: 'available',
        version: '1.2.0',
        notes: '<b>굵게</b>\n둘째 줄',
        checkedAt: 1_700_000_000_000,
      }),
    })
    expect(w.text()).toContain('Version 1.2.0 is available')
    expect(statusLines(w)).toEqual([['status', 'An update is available']])
    expect(w.text()).toContain('Release notes · Korean original')
    expect(w.find('pre').text()).toBe('<b>굵게</b>\n둘째 줄')
    expect(w.find('pre b').exists()).toBe(false)
    expect(buttons(w)).toEqual(['Check for updates', 'Download', 'Later'])
    expect(primaryButton(w)).toEqual(['Download'])
  })

  it('shows the download progress', () => {
    const w = render({
      snapshot: snapshot({
        phase: 'downloading',
        downloadedBytes: 5_767_168,
        totalBytes: 10_485_760,
      }),
      busy: true,
    })
    expect(w.find('progress').attributes('value')).toBe('55')
    expect(w.find('progress').attributes('aria-label')).toBe('Downloading and verifying…')
    expect(w.text()).toContain('5.5 MiB downloaded')
    expect(w.findAll('button').every((b) => b.attributes('disabled') !== undefined)).toBe(true)

    const unknown = render({
      snapshot: snapshot({ phase: 'downloading', downloadedBytes: 10, totalBytes: 0 }),
    })
    expect(unknown.find('progress').attributes('value')).toBeUndefined()
  })

  it('hides the check in the store copy and disables it where unsupported', () => {
    const store = render({ snapshot: snapshot({ phase: 'store' }) })
    expect(store.text()).not.toContain('Not checked yet')
    expect(store.find('.update-settings__check').exists()).toBe(false)
    const unsupported = render({ snapshot: snapshot({ phase: 'unsupported' }) })
    expect(unsupported.find('.update-settings__check').attributes('disabled')).toBeDefined()
  })

  it('asks for installation when ready and says what it costs', async () => {
    const w = render({ snapshot: snapshot({ phase: 'ready', version: '1.2.0' }) })
    expect(w.text()).toContain('Installing closes and restarts the app.')
    expect(primaryButton(w)).toEqual(['Install and restart'])
    await w.find('.update-settings__install').trigger('click')
    await w.find('.update-settings__later').trigger('click')
    expect(Object.keys(w.emitted())).toEqual(expect.arrayContaining(['install', 'later']))
  })

  it('shows the error of a request before the snapshot error', () => {
    const cases: Array<[string | null, string | null, string | null]> = [
      ['timerActive', null, 'Finish or reset running and paused timers before installing.'],
      ['forbidden', 'network', 'Unable to process the update. Please try again.'],
      [null, 'saveTimeout', 'Saving timed out. Please try again.'],
      [null, 'internal', 'Unable to process the update. Please try again.'],
      [null, null, null],
    ]
    for (const [requestError, error, text] of cases) {
      const w = render({ snapshot: snapshot({ phase: 'ready', error }), requestError })
      const alert = w.find('[role="alert"]')
      if (text === null) expect(alert.exists()).toBe(false)
      else expect(alert.text()).toBe(text)
    }
  })
})

describe('update page helpers', () => {
  it('rounds the percentage and caps it', () => {
    expect(downloadPercent(snapshot({ downloadedBytes: 1, totalBytes: 200 }))).toBe(1) // 0.5 rounds up
    expect(downloadPercent(snapshot({ downloadedBytes: 300, totalBytes: 200 }))).toBe(100)
    expect(downloadPercent(snapshot({ totalBytes: null }))).toBeNull()
    expect(receivedMiB(snapshot({ downloadedBytes: 0 }))).toBe('0.0')
    expect(updateErrorKey(null, snapshot({ error: 'configuration' }))).toBe('failed')
  })

  it('derives the status line from the error, then the phase, then the check time', () => {
    expect(updateStatusLine('busy', snapshot({ phase: 'checking', error: 'network' }))).toEqual({
      tone: 'error',
      error: 'busy',
    })
    expect(updateStatusLine(null, snapshot({ phase: 'ready', error: 'stale' }))).toEqual({
      tone: 'error',
      error: 'stale',
    })
    expect(updateStatusLine(null, snapshot({ phase: 'downloading' }))).toEqual({
      tone: 'status',
      phase: 'downloading',
    })
    expect(updateStatusLine(null, snapshot({ checkedAt: 5 }))).toEqual({
      tone: 'status',
      checkedAt: 5,
    })
    // A phase this page does not know reads as nothing under way.
    expect(updateStatusLine(null, snapshot({ phase: 'later' as never }))).toEqual({
      tone: 'status',
      checkedAt: null,
    })
    expect(updateStatusLine(null, null)).toEqual({ tone: 'status', checkedAt: null })
  })
})
