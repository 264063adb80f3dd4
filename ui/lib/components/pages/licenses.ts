import boost from '$lib/assets/licenses/boost.txt?raw';
import cppHttplib from '$lib/assets/licenses/cpp-httplib.txt?raw';
import cpptrace from '$lib/assets/licenses/cpptrace.txt?raw';
import fmt from '$lib/assets/licenses/fmt.txt?raw';
import glaze from '$lib/assets/licenses/glaze.txt?raw';
import lvgl from '$lib/assets/licenses/lvgl.txt?raw';
import magicEnum from '$lib/assets/licenses/magic_enum.txt?raw';
import spdlog from '$lib/assets/licenses/spdlog.txt?raw';
import zstd from '$lib/assets/licenses/zstd.txt?raw';

/** The components whose licences the product carries, in the order the About page lists them. */
export const licenses: { name: string; text: string }[] = [
  { name: 'fmt', text: fmt },
  { name: 'spdlog', text: spdlog },
  { name: 'glaze', text: glaze },
  { name: 'magic_enum', text: magicEnum },
  { name: 'Boost', text: boost },
  { name: 'cpptrace', text: cpptrace },
  { name: 'cpp-httplib', text: cppHttplib },
  { name: 'lvgl', text: lvgl },
  { name: 'Zstandard', text: zstd },
];
