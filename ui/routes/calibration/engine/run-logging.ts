import { configure, dispose, type LogLevel as RecordLevel, type LogRecord } from '@logtape/logtape';
import { forwardLog, type LogLevel as CoreLevel } from '$lib/host/log';

const CORE_LEVELS: Record<RecordLevel, CoreLevel> = {
  trace: 'trace',
  debug: 'debug',
  info: 'info',
  warning: 'warn',
  error: 'error',
  fatal: 'error',
};

function json(value: unknown): string {
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    // Cycles and big integers have no JSON form.
    return String(value);
  }
}

/** A record as one line of the core's log: category, message, then its properties if any. */
export function recordText(record: LogRecord): string {
  const message = record.message
    .map((part) => (typeof part === 'string' ? part : json(part)))
    .join('');
  const properties = Object.keys(record.properties).length > 0 ? ` ${json(record.properties)}` : '';
  return `[${record.category.join('.')}] ${message}${properties}`;
}

export function forwardingSink(record: LogRecord): void {
  // The sink cannot wait; a log line that cannot reach the core is dropped.
  forwardLog(CORE_LEVELS[record.level], recordText(record)).catch(() => {});
}

/** The categories of the drivers' records, each at warning level into the forwarding sink only. */
const QUIET_CATEGORIES = [
  ['morvanta', 'scpi'],
  ['morvanta', 'modbus'],
  ['morvanta', 'modbus', 'rtu'],
  ['morvanta', 'serial', 'host-bridge'],
];

/** Replaces any earlier logging configuration with the run's. */
export async function configureRunLogging(): Promise<void> {
  await configure({
    reset: true,
    sinks: { core: forwardingSink },
    loggers: [
      { category: ['morvanta'], lowestLevel: 'info', sinks: ['core'] },
      ...QUIET_CATEGORIES.map((category) => ({
        category,
        lowestLevel: 'warning' as const,
        sinks: ['core' as const],
        parentSinks: 'override' as const,
      })),
      // The library's own diagnostics (a failing sink): into the core's log, not the console.
      { category: ['logtape', 'meta'], lowestLevel: 'warning', sinks: ['core'] },
    ],
  });
}

/** Disposes the sinks; the configuration stays until the next run replaces it. */
export async function teardownRunLogging(): Promise<void> {
  await dispose();
}
