import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { test as base } from 'vitest';
import { FakeUnit } from '../../../../tests/fake-unit/server.js';
import { startJigUnit } from '../../../../tests/sim-jig/index.js';
import { stretchAbortTimeouts, timeoutScale } from '../../support/stretch-time-outs';
import { launchBrowser } from './browser';
import { FakeHost } from './fake-host';
import { serveBuild, type StaticServer } from './static-server';

const buildRoot = fileURLToPath(new URL('../../../build', import.meta.url));
const galleryRoot = fileURLToPath(new URL('../../../build-gallery', import.meta.url));

/** One page of the interface in a fresh browser context, with a fake core behind it. */
export class App {
  readonly host = new FakeHost();
  readonly consoleErrors: string[] = [];
  #allowed: RegExp[] = [];

  constructor(
    readonly page: Page,
    readonly baseUrl: string,
    readonly galleryUrl = '',
  ) {
    page.on('console', (message) => {
      if (message.type() === 'error') this.consoleErrors.push(message.text());
    });
    page.on('pageerror', (error) => this.consoleErrors.push(`uncaught: ${error.message}`));
  }

  /** Opens a page path (e.g. "/settings") once the fake core's handlers are set. */
  async goto(path: string): Promise<void> {
    await this.page.goto(new URL(path, this.baseUrl).href);
  }

  /** Opens one fixture of the widget gallery (tests/browser/gallery) on its own. */
  async openWidget(fixture: string, theme: 'light' | 'dark' = 'light'): Promise<void> {
    await this.page.goto(`${this.galleryUrl}/?fixture=${fixture}&theme=${theme}`);
  }

  /** The current path of the page. */
  path(): string {
    return new URL(this.page.url()).pathname;
  }

  /** Lets a test expect a console error matching `pattern` (any other still fails it). */
  allowConsoleError(pattern: RegExp): void {
    this.#allowed.push(pattern);
  }

  unexpectedConsoleErrors(): string[] {
    return this.consoleErrors.filter((text) => !this.#allowed.some((p) => p.test(text)));
  }
}

/** Starts fake units for one test; they close after its page, which never sees one go away. */
export interface Units {
  start(): Promise<FakeUnit>;
  /**
   * A fake unit on the simulated calibration jig. Its `instruments` answer the core's
   * instrument commands from the same model: `instruments.install(app.host)`.
   */
  startJig(options?: Parameters<typeof startJigUnit>[0]): ReturnType<typeof startJigUnit>;
}

interface WorkerFixtures {
  browser: Browser;
  server: StaticServer;
  gallery: StaticServer;
}

/**
 * `test` with an `app` fixture (a fresh context and page per test; one browser and one page
 * server per worker) and a `unit` fixture (a fake unit per test). A test fails on any console
 * error it did not allow.
 */
export const test = base.extend<{
  $test: { app: App; unit: FakeUnit; units: Units };
  $worker: WorkerFixtures;
}>({
  browser: [
    async ({}, use) => {
      const browser = await launchBrowser();
      await use(browser);
      await browser.close();
    },
    { scope: 'worker' },
  ],
  server: [
    async ({}, use) => {
      const server = await serveBuild(buildRoot);
      await use(server);
      await server.close();
    },
    { scope: 'worker' },
  ],
  gallery: [
    async ({}, use) => {
      const server = await serveBuild(galleryRoot);
      await use(server);
      await server.close();
    },
    { scope: 'worker' },
  ],
  units: async ({}, use) => {
    const started: FakeUnit[] = [];
    await use({
      start: async () => {
        const unit = await FakeUnit.start();
        started.push(unit);
        return unit;
      },
      startJig: async (options) => {
        const jigged = await startJigUnit(options);
        started.push(jigged.unit);
        return jigged;
      },
    });
    await Promise.all(started.map((unit) => unit.close()));
  },
  /** A fake unit on 127.0.0.1, started only for the tests that name it. */
  unit: async ({ units }, use) => {
    await use(await units.start());
  },
  // Depends on `units`, so the page is gone before they close.
  app: async ({ browser, server, gallery, units: _units }, use) => {
    const context = await browser.newContext();
    await context.addInitScript(stretchAbortTimeouts, timeoutScale);
    const page = await context.newPage();
    // Generous: on a loaded machine a page load alone can take several seconds.
    page.setDefaultTimeout(15_000);
    page.setDefaultNavigationTimeout(30_000);
    const app = new App(page, server.url, gallery.url);
    await app.host.attach(page);
    await use(app);
    await context.close();
    const unexpected = app.unexpectedConsoleErrors();
    if (unexpected.length > 0) {
      throw new Error(`console errors in the page:\n${unexpected.join('\n')}`);
    }
  },
});

export { describe, expect } from 'vitest';
