import { describe, expect, it } from 'vitest'
import {
  resolveAnimation,
  statePoseAnimation,
  type AnimationInputs,
  type CompanionState,
  type CurrentBehavior,
  type FeatureKind,
} from '..'

const idleState: CompanionState = { activity: 'idle', context: 'none' }

function inputs(change: Partial<AnimationInputs> = {}): AnimationInputs {
  return {
    behavior: null,
    state: idleState,
    mode: 'normal',
    alerting: false,
    feedback: { dragLift: 'idle', petting: false, aware: false },
    directionFrame: 4,
    activeFeature: null,
    ...change,
  }
}

function behavior(id: string, phase: CurrentBehavior['phase'] = 'react', key = 7): CurrentBehavior {
  return { id, phase, key, source: 'direct' }
}

const feedback = (change: Partial<AnimationInputs['feedback']>) => ({
  dragLift: 'idle' as const,
  petting: false,
  aware: false,
  ...change,
})

describe('resolveAnimation', () => {
  it.each<[string, Partial<AnimationInputs>, string, string, string | null, number | null]>([
    [
      'a lifted drag, even during an alert',
      {
        feedback: feedback({ dragLift: 'lifted' }),
        alerting: true,
        behavior: behavior('reminderAlert'),
      },
      'drag-lifted',
      'feedback:drag-lifted',
      'react',
      null,
    ],
    [
      'an alert while the drag recovers',
      {
        feedback: feedback({ dragLift: 'recovering' }),
        alerting: true,
        behavior: behavior('reminderAlert', 'recover', 3),
      },
      'reminder-alert',
      'alert:3',
      'recover',
      null,
    ],
    [
      'an alert with no behaviour',
      { alerting: true },
      'reminder-alert',
      'alert:pending',
      'react',
      null,
    ],
    [
      'a recovering drag',
      { feedback: feedback({ dragLift: 'recovering' }), behavior: behavior('greetWave') },
      'drag-lifted',
      'feedback:drag-recovering',
      'recover',
      null,
    ],
    [
      'a greeting',
      { behavior: behavior('greetWave', 'prepare') },
      'click-greet',
      'behavior:7',
      'prepare',
      null,
    ],
    [
      'a glance, with its direction',
      { behavior: behavior('glanceBack'), directionFrame: 2 },
      'look-directions',
      'behavior:7',
      'react',
      2,
    ],
    [
      'an unknown behaviour',
      { behavior: behavior('somersault') },
      'idle',
      'behavior:7',
      'react',
      null,
    ],
    [
      'typing with no window pose',
      { behavior: behavior('typingGlance') },
      'typing',
      'behavior:7',
      'react',
      null,
    ],
    [
      'typing while the focus window has the focus',
      { behavior: behavior('typingGlance'), activeFeature: 'focus' },
      'focus-checklist',
      'behavior:7',
      'react',
      null,
    ],
    [
      'typing while working on a memo',
      { behavior: behavior('typingWorkAlong'), state: { activity: 'working', context: 'memo' } },
      'memo-write',
      'behavior:7',
      'react',
      null,
    ],
    [
      'a lifted pose behaviour with no drag shows the state',
      { behavior: behavior('liftedPose'), state: { activity: 'resting', context: 'none' } },
      'rest',
      'state:rest',
      null,
      null,
    ],
    [
      'petting, over an aware cursor',
      { feedback: feedback({ petting: true, aware: true }) },
      'pet-relax',
      'feedback:petting',
      'react',
      null,
    ],
    [
      'an aware cursor in normal mode',
      { feedback: feedback({ aware: true }), directionFrame: 6 },
      'look-directions',
      'feedback:look',
      null,
      6,
    ],
    [
      'an aware cursor in focus mode shows the state pose',
      {
        feedback: feedback({ aware: true }),
        mode: 'focus',
        state: { activity: 'working', context: 'focus' },
      },
      'focus-working',
      'state:focus-working',
      null,
      null,
    ],
    [
      'the memo window during the typing lease',
      { activeFeature: 'memo', state: { activity: 'working', context: 'memo' } },
      'memo-write',
      'state:memo-write',
      null,
      null,
    ],
    [
      'the memo window after the lease',
      { activeFeature: 'memo' },
      'memo-read',
      'state:memo-read',
      null,
      null,
    ],
    ['nothing at all', {}, 'idle', 'state:idle', null, null],
  ])('%s', (_name, change, animationId, key, phase, directionFrame) => {
    expect(resolveAnimation(inputs(change))).toEqual({
      animationId,
      key,
      phase,
      directionFrame,
      reduceMotion: false,
    })
  })
})

describe('statePoseAnimation', () => {
  it.each<[CompanionState['activity'], CompanionState['context'], FeatureKind | null, string]>([
    ['working', 'checklist', 'memo', 'memo-write'],
    ['working', 'focus', 'memo', 'memo-read'],
    ['idle', 'none', 'timer', 'timer-watch'],
    ['working', 'external', 'calendar', 'calendar-look'],
    ['resting', 'none', 'focus', 'focus-checklist'],
    ['resting', 'none', 'reminder', 'rest'],
    ['idle', 'focus', null, 'idle'],
    ['working', 'focus', null, 'focus-working'],
    ['working', 'checklist', 'reminder', 'memo-write'],
    ['working', 'external', null, 'typing'],
    ['working', 'reminder', null, 'idle'],
  ])('%s / %s beside %s: %s', (activity, context, feature, animation) => {
    expect(statePoseAnimation({ activity, context }, feature)).toBe(animation)
  })
})
