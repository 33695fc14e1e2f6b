// The companion's input model: clicks, petting, dragging with its tilt, the cursor's approach.
export * from './feedback'
export * from './directionFrame'
export { createDragTiltModel, type DragTiltModel, type DragTiltReading } from './dragTilt'
export {
  useCompanionInput,
  type CompanionInput,
  type CompanionInputOptions,
  type CompanionInputPort,
  type FrameScheduler,
  type PointerState,
} from './useCompanionInput'
