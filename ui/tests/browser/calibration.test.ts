import type { FakeUnit } from '../../../tests/fake-unit/server.js';
import type { DeviceClient } from '../../lib/device';
import { CALIBRATION_PHASES } from '../../lib/stores/calibration-phases';
import type { CalibrationResults, ChannelResult } from '../../lib/stores/calibration-results';
import type { CalibrationRunStore, RunRecorder } from '../../lib/stores/calibration-run.svelte';
import type { DeviceStore } from '../../lib/stores/devices.svelte';
import { holdSessionElsewhere } from '../../../tests/sim-jig/index.js';
import { describe, expect, test, type App, type Units } from './harness/app';
import { screenshot as screenshotBoth } from './harness/screenshot';
import { identify } from './harness/shell';

const screenshot = (app: App, name: string) => screenshotBoth(app, `calibration-${name}`);

// What the widget gallery's calibration fixture puts on the page for the tests.
interface CalibrationHooks {
  run: CalibrationRunStore;
  devices: DeviceStore;
  DeviceClient: typeof DeviceClient;
  recorder?: RunRecorder;
}
declare global {
  interface Window {
    calibration: CalibrationHooks;
  }
}

const measuringPhases = CALIBRATION_PHASES.map((phase) => phase.id).filter((id) => id !== 'setup');

const button = (app: App, name: string) => app.page.getByRole('button', { name, exact: true });
const text = async (locator: { innerText(): Promise<string> }) =>
  (await locator.innerText()).replace(/\s+/g, ' ').trim();
const phaseRow = (app: App, name: string) => app.page.locator(`[data-phase="${name}"]`);
const logLines = (app: App) => app.page.locator('[data-run-log] > div').allInnerTexts();

/** 32 channels whose worst error is `worst` (on channel 7); DAC points carry no reading. */
function channels(worst: number, withReading: boolean): ChannelResult[] {
  return Array.from({ length: 32 }, (_, channel) => ({
    channel,
    points: [0, 12].map((set) => ({
      set,
      measured: set + 0.001,
      ...(withReading ? { reading: set + 0.002 } : {}),
    })),
    max_error: channel === 7 ? worst : worst / 2,
    avg_error: 0.0005,
  }));
}

/** A complete run's results; `failing` relays read no current through their closed contact. */
function completeResults(failing: number[] = []): CalibrationResults {
  return {
    dac: channels(0.01234, false),
    adc_positive: channels(0.02, true),
    adc_negative: channels(0.00456, true),
    dut_psu: {
      voltage: {
        points: [{ set: 5, measured: 5.01, reading: 5.02 }],
        max_error: 0.0101,
        avg_error: 0.01,
      },
      current: {
        load_ohms: 10,
        points: [{ set: 0.16, measured: 0.161, reading: 0.1605 }],
        max_error: 0.00049,
        avg_error: 0.0004,
      },
    },
    relays: Array.from({ length: 8 }, (_, relay) => ({
      relay,
      test_voltage: 5,
      closed_current: failing.includes(relay) ? 0.049 : 0.5,
      open_current: 0,
      status: failing.includes(relay) ? ('fail' as const) : ('pass' as const),
    })),
    usb: [
      { port: 0, status: 'pass', voltage: 5.0512 },
      { port: 1, status: 'pass', voltage: 4.9 },
    ],
  };
}

/** Opens the page on its own (the gallery), with `unit` selected when given. */
async function openPage(app: App, unit?: FakeUnit, theme: 'light' | 'dark' = 'light') {
  await app.openWidget('calibration', theme);
  await expect.poll(() => app.page.getByText('Factory Calibration').count()).toBe(1);
  if (unit) await select(app, unit);
}

async function select(app: App, unit: FakeUnit): Promise<void> {
  await app.page.evaluate(async (address) => {
    const { devices, DeviceClient } = window.calibration;
    // The shell's handles hold no session.
    devices.selected = await DeviceClient.open(address, { readonly: true });
  }, unit.address);
}

/** Begins a run in the store for the unit with `serial`, as the run itself would. */
async function beginRun(app: App, serial: string): Promise<void> {
  await app.page.evaluate((serial) => {
    const hooks = window.calibration;
    hooks.recorder = hooks.run.begin(serial);
  }, serial);
}

/** Runs every phase to its end and settles the record with `results`. */
async function completeRun(
  app: App,
  serial: string,
  results: CalibrationResults,
  outcome: 'done' | 'stopped' = 'done',
): Promise<void> {
  await beginRun(app, serial);
  await app.page.evaluate(
    ([ids, results, outcome]) => {
      const recorder = window.calibration.recorder!;
      for (const id of ['setup', ...ids]) {
        recorder.phaseStarted(id);
        recorder.phaseCompleted(id);
      }
      recorder.settle(outcome, results);
      recorder.finish();
    },
    [measuringPhases, results, outcome] as const,
  );
}

/** Answers the save dialog with `path` (null: cancelled) and records what it was asked. */
function saveDialog(app: App, path: (asked: number) => string | null) {
  const asked: { defaultPath: string; filters: unknown }[] = [];
  const written: { path: string; contents: string }[] = [];
  app.host
    .handle('host:dialog.save', (args) => {
      asked.push(args as (typeof asked)[number]);
      return path(asked.length);
    })
    .handle('host:fs.write_text_file', (args) => {
      written.push(args as (typeof written)[number]);
      return null;
    });
  return { asked, written };
}

describe('calibration page', () => {
  test('without a unit only the header and the hint show; with one, the checklist', async ({
    app,
    unit,
  }) => {
    await openPage(app);
    const card = app.page.locator('main');
    expect(await text(card)).toBe(
      'Factory Calibration Calibrate DAC/ADC channels, DUT power supply, relays, and USB ports. ' +
        'Select a device to access all features',
    );
    await select(app, unit);
    await expect
      .poll(() => text(app.page.locator('[data-checklist]')))
      .toBe(
        'Before starting, ensure: DB37 calibration cable connected DB25 calibration cable ' +
          'connected USB cables connected (BK2831E, HM310P, relay board)',
      );
    expect(await button(app, 'Start Calibration').isEnabled()).toBe(true);
    expect(await app.page.getByText('Select a device to access all features').count()).toBe(0);
    await screenshot(app, 'idle');
  });

  test('a run under way: Setup messages without a bar, the DAC bar out of 32, kept on reopening', async ({
    app,
    unit,
  }) => {
    await openPage(app, unit);
    await beginRun(app, unit.state.info.serial_number);
    await app.page.evaluate(() => {
      const recorder = window.calibration.recorder!;
      recorder.phaseStarted('setup');
      recorder.reporter('setup').message('Detecting relay board...');
    });
    const setup = phaseRow(app, 'Setup');
    await expect.poll(() => text(setup)).toBe('1 Setup Running Detecting relay board...');
    expect(await setup.getByRole('progressbar').count()).toBe(0);
    expect(await button(app, 'Stop').count()).toBe(1);
    await app.page.evaluate(() =>
      window.calibration.recorder!.reporter('setup').message('Detecting power supply...'),
    );
    await expect.poll(() => text(setup)).toBe('1 Setup Running Detecting power supply...');
    // Pending rows have neither badge nor body.
    expect(await text(phaseRow(app, 'USB 5V Testing'))).toBe('9 USB 5V Testing');

    await app.page.evaluate(() => {
      const recorder = window.calibration.recorder!;
      recorder.phaseCompleted('setup');
      recorder.phaseStarted('dac');
      const dac = recorder.reporter('dac');
      dac.start(32, 'DAC calibration');
      dac.advance(1, 'DA0 done - max_err=0.0012V');
      dac.message('Calibrating DA1...');
    });
    const dac = phaseRow(app, 'DAC Calibration');
    await expect.poll(() => text(dac)).toBe('2 DAC Calibration Running Calibrating DA1...');
    const bar = dac.getByRole('progressbar');
    expect([
      await bar.getAttribute('aria-valuenow'),
      await bar.getAttribute('aria-valuemax'),
    ]).toEqual(['1', '32']);
    // The finished row's body slides away.
    await expect.poll(() => text(setup)).toBe('Setup Done');
    await screenshot(app, 'running');

    await button(app, 'Leave or reopen the page').click();
    expect(await app.page.getByText('Factory Calibration').count()).toBe(0);
    await app.page.evaluate(() => window.calibration.recorder!.reporter('dac').advance(1));
    await button(app, 'Leave or reopen the page').click();
    await expect.poll(() => dac.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('2');
    expect(await button(app, 'Stop').count()).toBe(1);
  });

  test('a failed run: the failure box with its text and the Error badge on the row that ran', async ({
    app,
    unit,
  }) => {
    await openPage(app, unit);
    await beginRun(app, unit.state.info.serial_number);
    const failure = 'Gross error: expected ~12.00V, measured 10.50V';
    await app.page.evaluate((failure) => {
      const recorder = window.calibration.recorder!;
      recorder.phaseStarted('setup');
      recorder.phaseCompleted('setup');
      recorder.phaseStarted('dac');
      recorder.fail(failure);
      recorder.log('error', failure);
      recorder.finish();
    }, failure);
    const box = app.page.locator('[data-failure-box]');
    await expect.poll(() => text(box)).toBe(`Calibration failed ${failure} Reset`);
    expect(await text(phaseRow(app, 'DAC Calibration'))).toBe('2 DAC Calibration Error');
    expect(await text(phaseRow(app, 'Setup'))).toBe('Setup Done');
    expect(await button(app, 'Stop').count()).toBe(0);
    expect(await logLines(app)).toEqual([`[error] ${failure}`]);
    await screenshot(app, 'failed');

    await button(app, 'Reset').click();
    await expect.poll(() => button(app, 'Start Calibration').count()).toBe(1);
    expect(await app.page.locator('[data-run-log]').count()).toBe(0);
  });

  test.for([
    [
      'after two phases',
      { dac: channels(0.5, false), adc_positive: channels(0.01, true) },
      ['DAC 32 channels worst error: 0.5000V', 'ADC (+) 32 channels worst error: 0.0100V'],
    ],
    ['before any phase', {}, []],
  ] as const)(
    'a stopped run %s: the stop box with the table of what completed',
    async ([, results, rows], { app, unit }) => {
      await openPage(app, unit);
      await completeRun(
        app,
        unit.state.info.serial_number,
        results as CalibrationResults,
        'stopped',
      );
      const box = app.page.locator('[data-stop-box]');
      await expect.poll(() => box.count()).toBe(1);
      expect(await text(box.locator('p'))).toBe('Calibration stopped by user');
      expect(await text(box.locator('thead'))).toBe('Phase Result Details');
      expect(await Promise.all((await box.locator('tbody tr').all()).map(text))).toEqual(rows);
      expect(await app.page.locator('[data-verdict]').count()).toBe(0);
      expect(await button(app, 'Save Report').count()).toBe(0);
      if (rows.length > 0) await screenshot(app, 'stopped');
    },
  );

  test('the log colours its levels and follows new lines only within 24 px of its end', async ({
    app,
    unit,
  }) => {
    await openPage(app, unit);
    await beginRun(app, unit.state.info.serial_number);
    const add = (count: number) =>
      app.page.evaluate((count) => {
        const recorder = window.calibration.recorder!;
        for (let i = 0; i < count; i++) recorder.log('info', `line ${i}`);
      }, count);
    await app.page.evaluate(() => {
      const recorder = window.calibration.recorder!;
      recorder.log('info', 'Disabling KX4800 calibration corrections before measurement');
      recorder.log('warn', 'Failed to open relays: Timeout');
      recorder.log('error', 'Relay 3 failed');
    });
    const lines = app.page.locator('[data-run-log] > div');
    await expect.poll(() => lines.count()).toBe(3);
    const colours = await lines.evaluateAll((nodes) => nodes.map((n) => n.className));
    expect(colours[0]).toContain('text-muted-foreground');
    expect(colours[1]).toContain('text-yellow-');
    expect(colours[2]).toContain('text-destructive');
    expect(await logLines(app)).toEqual([
      '[info] Disabling KX4800 calibration corrections before measurement',
      '[warn] Failed to open relays: Timeout',
      '[error] Relay 3 failed',
    ]);

    const box = app.page.locator('[data-run-log]');
    const gap = () => box.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
    await add(40);
    await expect.poll(gap).toBe(0);
    expect(await box.evaluate((el) => el.clientHeight)).toBeLessThanOrEqual(192);

    // 24 px short of the end still counts as at the end.
    await box.evaluate((el) => (el.scrollTop = el.scrollHeight - el.clientHeight - 24));
    await add(1);
    await expect.poll(gap).toBe(0);

    await box.evaluate((el) => (el.scrollTop = el.scrollHeight - el.clientHeight - 30));
    const left = await box.evaluate((el) => el.scrollTop);
    await add(5);
    await expect.poll(() => lines.count()).toBe(49);
    expect(await box.evaluate((el) => el.scrollTop)).toBe(left);
  });
});

describe('calibration results', () => {
  test('all contacts and ports passing: green verdict, six rows, upload sends then switches on', async ({
    app,
    unit,
  }) => {
    unit.state.calibrationState = { ...unit.state.calibrationState, enabled: false };
    await openPage(app, unit);
    await completeRun(app, unit.state.info.serial_number, completeResults());
    const verdict = app.page.locator('[data-verdict]');
    await expect.poll(() => text(verdict)).toBe('Calibration completed');
    expect(await verdict.getAttribute('class')).toContain('text-green-');
    const rows = await Promise.all(
      (await app.page.locator('[data-results-table] tbody tr').all()).map(text),
    );
    expect(rows).toEqual([
      'DAC 32 channels worst error: 0.0123V',
      'ADC (+) 32 channels worst error: 0.0200V',
      'ADC (-) 32 channels worst error: 0.0046V',
      'DUT PSU Completed V: 0.0101V, I: 0.0005A',
      'Relays 8/8 8/8 contacts OK',
      'USB 5V 2/2 Port 0: 5.051V, Port 1: 4.900V',
    ]);
    expect(await app.page.locator('[data-note]').count()).toBe(0);
    await screenshot(app, 'results-pass');

    await button(app, 'Upload to KX4800').click();
    await expect
      .poll(() => logLines(app))
      .toContain('[info] Calibration uploaded to KX4800 and corrections enabled');
    const writes = unit.requests
      .filter((r) => r.method !== 'GET' && r.apiPath.startsWith('/management/calibration'))
      .map((r) => `${r.method} ${r.apiPath}`);
    expect(writes).toEqual(['PUT /management/calibration', 'PATCH /management/calibration/state']);
    const held = unit.state.calibration as { device_id: string; relays: unknown[] };
    expect([held.device_id, held.relays.length]).toEqual([unit.state.info.serial_number, 8]);
    expect(unit.state.calibrationState.enabled).toBe(true);

    // The view stays until a new calibration is asked for.
    await button(app, 'Leave or reopen the page').click();
    await button(app, 'Leave or reopen the page').click();
    await expect.poll(() => text(verdict)).toBe('Calibration completed');
    await button(app, 'New Calibration').click();
    await expect.poll(() => button(app, 'Start Calibration').count()).toBe(1);
  });

  test('one relay failing: 7/8 destructive, upload refused with the note, save and report work', async ({
    app,
    unit,
  }) => {
    const { written } = saveDialog(app, (n) => (n === 1 ? '/tmp/cal.json' : '/tmp/report.pdf'));
    const reports: Record<string, unknown>[] = [];
    app.host.handle('generate_calibration_report', (args) => void reports.push(args));
    await openPage(app, unit);
    await completeRun(app, unit.state.info.serial_number, completeResults([3]));
    const verdict = app.page.locator('[data-verdict]');
    await expect.poll(() => text(verdict)).toBe('Calibration completed with test failures');
    expect(await verdict.getAttribute('class')).toContain('text-destructive');
    const relays = app.page.locator('[data-row="Relays"]');
    expect(await text(relays)).toBe('Relays 7/8 7/8 contacts OK');
    expect(await relays.locator('[data-slot="badge"]').getAttribute('class')).toContain(
      'bg-destructive',
    );
    expect(
      await app.page.locator('[data-row="USB 5V"] [data-slot="badge"]').getAttribute('class'),
    ).toContain('bg-primary');
    expect(await button(app, 'Upload to KX4800').isDisabled()).toBe(true);
    expect(await text(app.page.locator('[data-note="upload-disabled"]'))).toBe(
      'Upload disabled because relay or USB pass/fail tests failed. Fix hardware and rerun calibration.',
    );
    await screenshot(app, 'results-fail');

    await button(app, 'Save Report').click();
    await expect.poll(() => written.length).toBe(1);
    await button(app, 'Print Test Report').click();
    await expect.poll(() => reports.length).toBe(1);
    await expect
      .poll(() => logLines(app))
      .toEqual([
        '[info] Report saved to /tmp/cal.json',
        '[info] Test report saved to /tmp/report.pdf',
      ]);
    expect(unit.requests.filter((r) => r.method === 'PUT')).toEqual([]);
  });

  test('save: suggested name, two-blank JSON in document order, a new timestamp a minute later', async ({
    app,
    unit,
  }) => {
    identify(unit, { serial_number: '5829147000022', firmware_version: '1.4.2' });
    const { asked, written } = saveDialog(app, (n) => `/tmp/cal-${n}.json`);
    const start = new Date('2026-05-04T10:00:00.123Z').getTime();
    // Installed a little earlier: the clock runs until paused, and cannot be paused in its past.
    await app.page.clock.install({ time: start - 1000 });
    await app.page.clock.pauseAt(start);
    await openPage(app, unit);
    const results = completeResults();
    await completeRun(app, '5829147000022', results);
    await button(app, 'Save Report').click();
    await expect.poll(() => written.length).toBe(1);
    await app.page.clock.setFixedTime(start + 60_000);
    await button(app, 'Save Report').click();
    await expect.poll(() => written.length).toBe(2);

    expect(asked).toEqual([
      {
        defaultPath: `calibration_5829147000022_${start}.json`,
        filters: [{ name: 'JSON', extensions: ['json'] }],
      },
      {
        defaultPath: `calibration_5829147000022_${start + 60_000}.json`,
        filters: [{ name: 'JSON', extensions: ['json'] }],
      },
    ]);
    const [first, second] = written.map((w) => w.contents);
    expect(first!.startsWith('{\n  "schema_version": 1,\n  "tool_version": "0.1.0",\n')).toBe(true);
    const document = JSON.parse(first!);
    expect(Object.keys(document)).toEqual([
      'schema_version',
      'tool_version',
      'device_id',
      'timestamp',
      'firmware_version',
      'dac',
      'adc_positive',
      'adc_negative',
      'dut_psu',
      'relays',
      'usb',
    ]);
    expect(document).toEqual({
      schema_version: 1,
      tool_version: '0.1.0',
      device_id: '5829147000022',
      timestamp: '2026-05-04T10:00:00.123Z',
      firmware_version: '1.4.2',
      ...results,
    });
    expect(Object.keys(document.dac[0].points[0])).toEqual(['set', 'measured']);
    const later = JSON.parse(second!);
    expect(later.timestamp).toBe('2026-05-04T10:01:00.123Z');
    expect({ ...later, timestamp: undefined }).toEqual({ ...document, timestamp: undefined });
    expect(await logLines(app)).toEqual([
      '[info] Report saved to /tmp/cal-1.json',
      '[info] Report saved to /tmp/cal-2.json',
    ]);
  });

  test('a cancelled save writes and logs nothing; a failed one is only logged', async ({
    app,
    unit,
  }) => {
    const { written } = saveDialog(app, () => null);
    await openPage(app, unit);
    await completeRun(app, unit.state.info.serial_number, completeResults());
    await button(app, 'Save Report').click();
    await expect.poll(() => button(app, 'Save Report').isEnabled()).toBe(true);
    expect(app.host.calls.filter((c) => c.cmd === 'host:dialog.save')).toHaveLength(1);
    expect(written).toEqual([]);
    expect(await app.page.locator('[data-run-log]').count()).toBe(0);

    app.host.handle('host:dialog.save', () => '/tmp/locked.json');
    app.host.handle('host:fs.write_text_file', () => {
      throw new Error('Permission denied (os error 13)');
    });
    await button(app, 'Save Report').click();
    await expect
      .poll(() => logLines(app))
      .toEqual(['[error] Failed to save report: Permission denied (os error 13)']);
    expect(await app.page.locator('[data-note="error"]').count()).toBe(0);
    expect(await text(app.page.locator('[data-verdict]'))).toBe('Calibration completed');
  });

  test.for([
    ['reports 2', 'v2', 2],
    ['reports none', 'v1', undefined],
  ] as const)(
    'the test report of a unit that %s names hardware %s',
    async ([, revision, hardware], { app, unit }) => {
      identify(unit, { serial_number: '5829147000022', hardware_version: hardware });
      const { asked } = saveDialog(app, () => '/tmp/report.pdf');
      const reports: Record<string, unknown>[] = [];
      app.host.handle('generate_calibration_report', (args) => void reports.push(args));
      await openPage(app, unit);
      await completeRun(app, '5829147000022', completeResults());
      const before = Date.now();
      await button(app, 'Print Test Report').click();
      await expect.poll(() => reports.length).toBe(1);
      expect(reports[0]).toEqual({
        path: '/tmp/report.pdf',
        serialNumber: '5829147000022',
        firmwareRevision: '1.4.0',
        hardwareRevision: revision,
      });
      const name = /^test_report_5829147000022_(\d+)\.pdf$/.exec(asked[0]!.defaultPath);
      expect(Number(name?.[1])).toBeGreaterThanOrEqual(before);
      expect(asked[0]!.filters).toEqual([{ name: 'PDF', extensions: ['pdf'] }]);
    },
  );

  test('a failing report is logged with the core text and changes nothing else', async ({
    app,
    unit,
  }) => {
    saveDialog(app, () => '/tmp/report.pdf');
    app.host.handle('generate_calibration_report', () => {
      throw new Error('Failed to write PDF: No space left on device');
    });
    await openPage(app, unit);
    await completeRun(app, unit.state.info.serial_number, completeResults());
    await button(app, 'Print Test Report').click();
    await expect
      .poll(() => logLines(app))
      .toEqual([
        '[error] Failed to generate test report: Failed to write PDF: No space left on device',
      ]);
    expect(await button(app, 'Print Test Report').isEnabled()).toBe(true);
    expect(await app.page.locator('[data-note]').count()).toBe(0);
  });

  test('a refused upload shows the unit message with its suggestion and path lines', async ({
    app,
    unit,
  }) => {
    unit.script('PUT', '/management/calibration', {
      status: 409,
      body: {
        code: 'CONFLICT',
        message: 'Calibration is locked',
        suggestion: 'Unlock the unit first',
        path: '/management/calibration',
      },
    });
    app.allowConsoleError(/status of 409/);
    await openPage(app, unit);
    await completeRun(app, unit.state.info.serial_number, completeResults());
    await button(app, 'Upload to KX4800').click();
    const expected =
      'Failed to upload calibration to KX4800: Calibration is locked (CONFLICT)\n' +
      '    Suggestion: Unlock the unit first\n' +
      '    Path: /management/calibration';
    const note = app.page.locator('[data-note="error"]');
    await expect.poll(() => note.innerText()).toBe(expected);
    expect(await app.page.locator('[data-run-log] > div').last().innerText()).toBe(
      `[error] ${expected}`,
    );
    expect(unit.requestsTo('/management/calibration/state').some((r) => r.method === 'PATCH')).toBe(
      false,
    );
    await screenshot(app, 'results-upload-refused');
  });

  test('results of another unit are neither saved, uploaded nor reported', async ({
    app,
    unit,
    units,
  }) => {
    const other = identify(await units.start(), { serial_number: '5829147000456' });
    saveDialog(app, () => '/tmp/x');
    await openPage(app, unit);
    await completeRun(app, unit.state.info.serial_number, completeResults());
    await select(app, other);
    const note = app.page.locator('[data-note="other-unit"]');
    await expect
      .poll(() => text(note))
      .toBe(
        'These results were measured on unit 5829147000123, not on the selected unit ' +
          '5829147000456. Select unit 5829147000123 to save, upload or print its report.',
      );
    for (const name of ['Save Report', 'Upload to KX4800', 'Print Test Report']) {
      expect(await button(app, name).isDisabled()).toBe(true);
    }
    expect(await button(app, 'New Calibration').isEnabled()).toBe(true);
    await select(app, unit);
    await expect.poll(() => note.count()).toBe(0);
    expect(await button(app, 'Upload to KX4800').isEnabled()).toBe(true);
  });

  test('a double click runs each action once', async ({ app, unit }) => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const { asked } = saveDialog(app, () => null);
    app.host.handle('host:dialog.save', async (args) => {
      asked.push(args as (typeof asked)[number]);
      await held;
      return null;
    });
    unit.script('PUT', '/management/calibration', { until: held });
    await openPage(app, unit);
    await completeRun(app, unit.state.info.serial_number, completeResults());
    await button(app, 'Save Report').dblclick();
    await button(app, 'Print Test Report').dblclick();
    await button(app, 'Upload to KX4800').dblclick();
    await expect.poll(() => unit.requestsTo('/management/calibration').length).toBe(1);
    expect(asked).toHaveLength(2);
    expect(await text(app.page.locator('[data-results-view] .flex-wrap'))).toBe(
      'Saving... Uploading... Generating... New Calibration',
    );
    await screenshot(app, 'results-busy');
    release();
    await expect
      .poll(() => logLines(app))
      .toContain('[info] Calibration uploaded to KX4800 and corrections enabled');
    expect(unit.requestsTo('/management/calibration')).toHaveLength(1);
    expect(asked).toHaveLength(2);
  });

  test('an upload still under way at "New Calibration" holds the start and writes nothing into the next record', async ({
    app,
    unit,
  }) => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    unit.script('PUT', '/management/calibration', {
      until: held,
      status: 409,
      body: { code: 'CONFLICT', message: 'Calibration is locked' },
    });
    app.allowConsoleError(/status of 409/);
    await openPage(app, unit);
    await completeRun(app, unit.state.info.serial_number, completeResults());
    await button(app, 'Upload to KX4800').click();
    await expect.poll(() => unit.requestsTo('/management/calibration').length).toBe(1);
    await button(app, 'New Calibration').click();
    expect(await button(app, 'Start Calibration').isDisabled()).toBe(true);

    await completeRun(app, unit.state.info.serial_number, completeResults());
    release();
    await expect.poll(() => button(app, 'Upload to KX4800').count()).toBe(1);
    expect(await logLines(app)).toEqual([]);
    expect(await app.page.locator('[data-note="error"]').count()).toBe(0);
    expect(unit.requestsTo('/management/calibration/state').some((r) => r.method === 'PATCH')).toBe(
      false,
    );
  });
});

/** A fake unit on the simulated jig, whose instruments the page reaches through the fake core. */
async function jigPage(app: App, units: Units) {
  const { unit, jig, instruments } = await units.startJig();
  instruments.install(app.host);
  app.host.handle('host:log.forward', () => null);
  await openPage(app, unit);
  return { unit, jig };
}

const runStatus = (app: App) => app.page.evaluate(() => window.calibration.run.status);
const sessionRequests = (unit: FakeUnit) =>
  unit.requests.filter((r) => r.apiPath === '/session/open').length;

/** Records every message the row of `phase` shows, in order, from now on. */
async function watchMessages(app: App, phase: string): Promise<() => Promise<string[]>> {
  await app.page.evaluate((phase) => {
    const seen: string[] = [];
    Object.assign(window, { seenMessages: seen });
    new MutationObserver(() => {
      const shown = document.querySelector(`[data-phase="${phase}"] [data-phase-message]`);
      const text = shown?.textContent ?? '';
      if (text && seen.at(-1) !== text) seen.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  }, phase);
  return () =>
    app.page.evaluate(() => (window as unknown as { seenMessages: string[] }).seenMessages);
}

describe('calibration run from the page', () => {
  test.for([
    [
      'a project holder, closed with Cancel',
      { active: true, kind: 'project', label: 'line-test' },
      'This device is currently controlled by line-test (project). Starting calibration takes ' +
        'exclusive control and stops the running project.',
      'cancel',
    ],
    [
      'a state without label and kind, closed with Escape',
      { active: true },
      'This device is currently controlled by another client (remote). Starting calibration ' +
        'takes exclusive control.',
      'escape',
    ],
    [
      'a remote holder, closed by a click outside',
      { active: true, kind: 'remote', label: 'bench PC' },
      'This device is currently controlled by bench PC (remote). Starting calibration takes ' +
        'exclusive control.',
      'outside',
    ],
  ] as const)(
    'takeover asked of %s: declined, the store stays idle',
    async ([, session, question, close], { app, unit }) => {
      unit.state.session = { ...session };
      await openPage(app, unit);
      await button(app, 'Start Calibration').click();
      const dialog = app.page.getByRole('dialog');
      await expect
        .poll(() => text(dialog))
        .toBe(`Take exclusive control? ${question} Cancel Continue`);
      expect(await dialog.locator('.italic').innerText()).toBe(
        (session as { label?: string }).label ?? 'another client',
      );
      if (close === 'cancel') await button(app, 'Cancel').click();
      if (close === 'escape') await app.page.keyboard.press('Escape');
      if (close === 'outside') await app.page.mouse.click(5, 300);
      await expect.poll(() => dialog.count()).toBe(0);
      expect(await runStatus(app)).toBe('idle');
      expect(await button(app, 'Start Calibration').isEnabled()).toBe(true);
      expect(sessionRequests(unit)).toBe(0);
      expect(unit.requests.filter((r) => r.method === 'PATCH')).toEqual([]);
    },
  );

  test('Continue takes the unit: the Setup messages, the DAC bar out of 32, Stop from a reopened page', async ({
    app,
    units,
  }) => {
    const { unit, jig } = await jigPage(app, units);
    holdSessionElsewhere(unit.state, 'bench PC');
    const setupMessages = await watchMessages(app, 'Setup');
    await button(app, 'Start Calibration').click();
    await expect.poll(() => app.page.getByRole('dialog').count()).toBe(1);
    await screenshot(app, 'takeover');
    await button(app, 'Continue').click();

    const bar = phaseRow(app, 'DAC Calibration').getByRole('progressbar');
    await expect.poll(() => bar.getAttribute('aria-valuemax'), { timeout: 30_000 }).toBe('32');
    expect(await setupMessages()).toEqual([
      'Detecting relay board...',
      'Detecting HM310P power supply...',
      'Detecting BK Precision 2831E multimeter...',
    ]);
    expect(sessionRequests(unit)).toBe(1);
    expect(unit.state.session).toMatchObject({ kind: 'remote', label: 'interface calibration' });
    expect(unit.state.calibrationState.enabled).toBe(false);

    // Another visit of the page stops the run it did not start.
    await button(app, 'Leave or reopen the page').click();
    await button(app, 'Leave or reopen the page').click();
    await button(app, 'Stop').click();
    const box = app.page.locator('[data-stop-box]');
    await expect.poll(() => box.count(), { timeout: 30_000 }).toBe(1);
    expect(await text(phaseRow(app, 'DAC Calibration'))).toMatch(/^2 DAC Calibration Running/);
    await expect.poll(() => runStatus(app), { timeout: 30_000 }).toBe('stopped');
    expect(unit.state.calibrationState.enabled).toBe(true);
    expect(await logLines(app)).toContain('[info] KX4800 calibration corrections re-enabled');
    expect(jig.supply.state().output).toBe(false);
    expect(jig.board.closedRelays()).toEqual([]);
  });

  test('a meter missing: Setup fails with the Error badge and the failure box', async ({
    app,
    units,
  }) => {
    const { unit, jig } = await jigPage(app, units);
    jig.plugged.meter = false;
    await button(app, 'Start Calibration').click();
    const box = app.page.locator('[data-failure-box]');
    await expect.poll(() => box.count(), { timeout: 30_000 }).toBe(1);
    const error = await app.page.evaluate(() => window.calibration.run.error);
    expect(error).toMatch(/^No device responded\. Scanned: /);
    expect(await box.locator('p').allInnerTexts()).toEqual(['Calibration failed', error]);
    await expect.poll(() => text(phaseRow(app, 'Setup'))).toBe('1 Setup Error');
    await expect
      .poll(() => logLines(app), { timeout: 30_000 })
      .toContain('[info] KX4800 calibration corrections re-enabled');
    expect(await logLines(app)).toContain(`[error] ${error}`);
    expect(unit.state.calibrationState.enabled).toBe(true);
  });

  test('a complete run: results pass, the saved document, upload to the unit', async ({
    app,
    units,
  }) => {
    const { unit } = await jigPage(app, units);
    const { written } = saveDialog(app, () => '/tmp/run.json');
    const started = Date.now();
    await button(app, 'Start Calibration').click();
    const verdict = app.page.locator('[data-verdict]');
    await expect.poll(() => verdict.count(), { timeout: 600_000, interval: 1000 }).toBe(1);
    console.log(`a complete run in the page took ${(Date.now() - started) / 1000} s`);
    expect(await text(verdict)).toBe('Calibration completed');
    await expect.poll(() => runStatus(app), { timeout: 30_000 }).toBe('done');

    await button(app, 'Save Report').click();
    await expect.poll(() => written.length).toBe(1);
    const document = JSON.parse(written[0]!.contents);
    expect([
      document.dac.length,
      document.adc_positive.length,
      document.adc_negative.length,
    ]).toEqual([32, 32, 32]);
    expect(document.dac[0].points[0]).not.toHaveProperty('reading');
    expect(document.relays[0].calibration.points).toHaveLength(98);

    await button(app, 'Upload to KX4800').click();
    await expect
      .poll(() => logLines(app))
      .toContain('[info] Calibration uploaded to KX4800 and corrections enabled');
    expect((unit.state.calibration as { device_id: string }).device_id).toBe(
      unit.state.info.serial_number,
    );
  }, 700_000);
});
