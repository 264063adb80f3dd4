#!/usr/bin/env bash
# Whole-program tests: the real binary under Xvfb, driven by WebKitWebDriver,
# inside a network namespace of its own. Arguments: test files (default: all).
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x build/app/kx4800-interface ] || { echo "e2e: build/app/kx4800-interface is missing (make build)" >&2; exit 1; }
[ -d ui/node_modules/selenium-webdriver ] || { echo "e2e: ui/node_modules is missing (make setup)" >&2; exit 1; }

files=("$@")
[ ${#files[@]} -gt 0 ] || mapfile -t files < <(ls tests/e2e/*.test.mjs)
exec tools/with-headless-netns.sh e2e-shell node --test --test-concurrency=1 "${files[@]}"
