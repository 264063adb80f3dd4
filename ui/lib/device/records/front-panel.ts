import * as v from 'valibot';
import { between } from './checks';

// The unit's front panel: screen, speaker and knob.

export const ScreenText = v.object({ text: v.pipe(v.string(), v.maxLength(1024)) });

/** "#" and six hexadecimal digits; a wrong length and a wrong form are both reported. */
const Colour = () => v.pipe(v.string(), v.length(7), v.hexColor());

export const ScreenColors = v.object({
  text: v.optional(Colour()),
  progress: v.optional(Colour()),
  background: v.optional(Colour()),
});
export type ScreenColors = v.InferOutput<typeof ScreenColors>;

export const ScreenProgress = v.object({ progress: between(0, 100) });
export type ScreenProgress = v.InferOutput<typeof ScreenProgress>;

export const SoundRequest = v.object({
  sound_id: v.picklist([
    'success',
    'warning',
    'failure',
    'notification_1',
    'notification_2',
    'imperial_march',
  ]),
  volume: between(0, 100),
});
export type SoundRequest = v.InferOutput<typeof SoundRequest>;

export const KnobEvent = v.object({
  button_pressed: v.boolean(),
  button_held: v.boolean(),
  rotation_delta: v.number(),
});
export type KnobEvent = v.InferOutput<typeof KnobEvent>;
