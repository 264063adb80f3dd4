import '../../../app.css';
import { mount, type Component } from 'svelte';
import AppUpdateFixture from './AppUpdateFixture.svelte';
import CalibrationFixture from './CalibrationFixture.svelte';
import CodeBlockFixture from './CodeBlockFixture.svelte';
import DataTableFixture from './DataTableFixture.svelte';
import KitFixture from './KitFixture.svelte';
import StepFixture from './StepFixture.svelte';
import WidgetsFixture from './WidgetsFixture.svelte';

const fixtures: Record<string, Component> = {
  'app-update': AppUpdateFixture,
  calibration: CalibrationFixture,
  'code-block': CodeBlockFixture,
  'data-table': DataTableFixture,
  kit: KitFixture,
  step: StepFixture,
  widgets: WidgetsFixture,
};

const name = new URLSearchParams(location.search).get('fixture') ?? '';
if (new URLSearchParams(location.search).get('theme') === 'dark') {
  document.documentElement.classList.add('dark');
}
const fixture = fixtures[name];
if (!fixture) throw new Error(`no widget fixture named "${name}"`);
mount(fixture, { target: document.getElementById('gallery')! });
