import { stretchAbortTimeouts, timeoutScale } from './stretch-time-outs';

stretchAbortTimeouts(timeoutScale);
