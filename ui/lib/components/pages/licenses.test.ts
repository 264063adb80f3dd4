import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { expect, test } from 'vitest';

// The licence texts exactly as their components publish them (line ends and final newline included).
test.for([
  ['fmt.txt', '825c9324e70f8c839c8ba910543dd4a7daee243b86ef960594c11381a19980b8'],
  ['spdlog.txt', 'a7241a379cb98d37788f82c2fc2e484c3ae85dae881fd3406f0637644850926f'],
  ['glaze.txt', '7965fd0d903ac4c73bb1d4d44c9d092137d16e7a4d882da05d47d2972cd2e2ec'],
  ['magic_enum.txt', 'c88a8b1bbf8af42afd54da8477a34f0522cabe742acbb6706767b761931ab245'],
  ['boost.txt', 'c9bff75738922193e67fa726fa225535870d2aa1059f91452c411736284ad566'],
  ['cpptrace.txt', '6db39e511da97b553aed967fecf97d6eb2cb42f287ed37607bf1716c92c5c7ff'],
  ['cpp-httplib.txt', '4b45cbe16d7b71b89ae6127e26e0d90a029198ca5e958ad8e3d0b8bbed364d8b'],
  ['lvgl.txt', '27a80bd36832ab42d35ad60c08b2b230a807a9bc0d58e94ec1531543dc49cbe8'],
  ['zstd.txt', '7055266497633c9025b777c78eb7235af13922117480ed5c674677adc381c9d8'],
])('%s is the published text', ([file, sha256]) => {
  const bytes = readFileSync(new URL(`../../assets/licenses/${file}`, import.meta.url));
  expect(createHash('sha256').update(bytes).digest('hex')).toBe(sha256);
});
