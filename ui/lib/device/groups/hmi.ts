import {
  KnobEvent,
  ScreenColors,
  ScreenProgress,
  ScreenText,
  SoundRequest,
} from '../records/front-panel';
import { systemClock, type Clock } from '../../utils/clock';
import { validateArgument, type RequestFunction } from '../transport';

export class Screen {
  constructor(private readonly fetch: RequestFunction) {}

  async print(text: string): Promise<string> {
    const reply = await this.fetch('/hmi/screen/text', {
      method: 'POST',
      json: validateArgument(ScreenText, { text }),
      reply: ScreenText,
    });
    return reply.text;
  }

  async colors(colors: ScreenColors): Promise<ScreenColors> {
    return this.fetch('/hmi/screen/colors', {
      method: 'PATCH',
      json: validateArgument(ScreenColors, colors),
      reply: ScreenColors,
    });
  }

  /** 0 takes the progress bar off the screen. */
  async progress(value: number): Promise<ScreenProgress> {
    if (value === 0) {
      await this.fetch('/hmi/screen/progress', { method: 'DELETE', reply: 'none' });
      return { progress: 0 };
    }
    return this.fetch('/hmi/screen/progress', {
      method: 'PUT',
      json: validateArgument(ScreenProgress, { progress: value }),
      reply: ScreenProgress,
    });
  }

  clear(): Promise<void> {
    return this.fetch('/hmi/screen/clear', { method: 'POST', reply: 'none' });
  }

  clear_text(): Promise<void> {
    return this.fetch('/hmi/screen/text', { method: 'DELETE', reply: 'none' });
  }
}

export class Speaker {
  constructor(private readonly fetch: RequestFunction) {}

  async play(sound: SoundRequest): Promise<SoundRequest> {
    return this.fetch('/hmi/speaker/play', {
      method: 'POST',
      json: validateArgument(SoundRequest, sound),
      reply: SoundRequest,
    });
  }
}

/** What ended a knob wait: a press, or a turn to one side (-1, 0 or 1). */
export interface KnobAction {
  button_pressed: boolean;
  rotation_delta: number;
}

/** Rotation steps that count as a turn. */
const turnSteps = 4;
const longestPauseMs = 50;
const pauseTimeoutWithout = 500;

export class Knob {
  constructor(
    private readonly fetch: RequestFunction,
    private readonly clock: Clock = systemClock,
  ) {}

  read_event(): Promise<KnobEvent> {
    return this.fetch('/hmi/knob/get_knob_event', { reply: KnobEvent });
  }

  async is_button_held(): Promise<boolean> {
    return (await this.read_event()).button_held;
  }

  async is_knob_turned(): Promise<boolean> {
    return Math.abs((await this.read_event()).rotation_delta) >= turnSteps;
  }

  /**
   * Polls until the button is pressed or the knob turned by at least four steps, counting only
   * what happens after the call; nothing when `timeoutMs` passes first (without one it waits
   * for ever).
   */
  async wait_event(timeoutMs?: number): Promise<KnobAction | undefined> {
    await this.read_event();
    let rotation = 0;
    const pause = Math.min(longestPauseMs, (timeoutMs ?? pauseTimeoutWithout) / 10);
    const { clock } = this;
    const start = clock.now();
    while (timeoutMs === undefined || clock.now() - start < timeoutMs) {
      const event = await this.read_event();
      rotation += event.rotation_delta;
      if (event.button_pressed || Math.abs(rotation) >= turnSteps) {
        return {
          button_pressed: event.button_pressed,
          rotation_delta: rotation > 0 ? 1 : rotation < 0 ? -1 : 0,
        };
      }
      await clock.sleep(pause);
    }
    return undefined;
  }
}

/** The unit's front panel: screen, speaker and knob; each call makes a new handle. */
export class HmiApi {
  constructor(
    private readonly fetch: RequestFunction,
    private readonly clock: Clock = systemClock,
  ) {}

  reset(): Promise<void> {
    return this.fetch('/hmi/reset', { method: 'POST', reply: 'none' });
  }

  screen(): Screen {
    return new Screen(this.fetch);
  }

  audio(): Speaker {
    return new Speaker(this.fetch);
  }

  knob(): Knob {
    return new Knob(this.fetch, this.clock);
  }
}
