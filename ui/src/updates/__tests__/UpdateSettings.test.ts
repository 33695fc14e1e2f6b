import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { i18n } from '../../i18n'
import type { UpdaterSnapshot } from '../useUpdateState'
import UpdateSettings from '../UpdateSettings.vue'
import { downloadPercent, receivedMiB, updateErrorKey, updatePageLines } from '../updateText'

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
/** The lines between the version and the buttons, in order: check time, phase, error. */
const stateLines = (w: VueWrapper) =>
  w
    .findAll('.update-settings__checked, .update-settings__status, .update-settings__error')
    .map((p) => p.text())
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
    expect(stateLines(w)).toEqual(['Not checked yet'])
    expect(buttons(w)).toEqual(['Check for updates'])
    expect(primaryButton(w)).toEqual(['Check for updates'])
  })

  it('shows the check time, the one phase and the failure, each on its own line', () => {
    const at = 1_700_000_000_000
    const checked = /^Last checked: \S/
    const cases: Array<{
      what: string
      snapshot: UpdaterSnapshot | null
      requestError?: string
      lines: Array<string | RegExp>
    }> = [
      {
        what: 'a check that found nothing',
        snapshot: snapshot({ phase: 'upToDate', checkedAt: at }),
        lines: [checked, 'You are up to date'],
      },
      {
        what: 'a first check that failed',
        snapshot: snapshot({ error: 'network' }),
        lines: ['Not checked yet', 'Ready to check', 'Check your connection and try again.'],
      },
      {
        what: 'a later check that failed',
        snapshot: snapshot({ checkedAt: at, error: 'manifest' }),
        lines: [checked, 'Ready to check', /^Unable to read update information/],
      },
      {
        what: 'a request that failed, before the snapshot’s own error',
        snapshot: snapshot({ checkedAt: at, error: 'network' }),
        requestError: 'timeout',
        lines: [checked, 'Ready to check', 'The request timed out. Try again.'],
      },
      {
        what: 'a start that failed before any snapshot',
        snapshot: null,
        requestError: 'failed',
        lines: ['Not checked yet', /^Unable to process the update/],
      },
      {
        what: 'a check under way',
        snapshot: snapshot({ phase: 'checking', checkedAt: at }),
        lines: [checked, 'Checking for updates…'],
      },
      {
        what: 'a download',
        snapshot: snapshot({ phase: 'downloading', checkedAt: at, version: '1.2.0' }),
        lines: [checked, 'Downloading and verifying…'],
      },
      {
        what: 'the store copy',
        snapshot: snapshot({ phase: 'store', checkedAt: at }),
        lines: ['Updates are handled by the Microsoft Store'],
      },
      {
        what: 'a phase the page does not know',
        snapshot: snapshot({ phase: 'later' as never }),
        lines: ['Not checked yet'],
      },
    ]
    for (const c of cases) {
      const w = render({ snapshot: c.snapshot, requestError: c.requestError ?? null })
      const lines = stateLines(w)
      expect(lines, c.what).toHaveLength(c.lines.length)
      c.lines.forEach((want, index) => expect(lines[index], c.what).toMatch(want))
      expect(w.findAll('[role="status"]').length, c.what).toBeLessThanOrEqual(1)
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

  it('derives the lines from the snapshot and the request', () => {
    expect(updatePageLines('busy', snapshot({ phase: 'checking', error: 'network' }))).toEqual({
      checkedAt: null,
      phase: 'checking',
      error: 'busy',
    })
    expect(updatePageLines(null, snapshot({ phase: 'store', checkedAt: 5 }))).toEqual({
      checkedAt: undefined,
      phase: 'store',
      error: null,
    })
    expect(updatePageLines(null, snapshot({ checkedAt: 5 }))).toEqual({
      checkedAt: 5,
      phase: 'idle',
      error: null,
    })
    expect(updatePageLines(null, null)).toEqual({ checkedAt: null, phase: null, error: null })
  })
})
