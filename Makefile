# Two commands matter: `make run` and `make test` (both do all set-up first).
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: setup ui build build-asan run test test-cpp test-asan test-ui test-e2e bench format format-check

setup:
	tools/setup.sh

ui:
	cd ui && npm run build

# Everything: the pages, then the program (which embeds them), tests and benchmarks.
build: ui
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

build-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

run: setup build
	tools/run-app.sh

test: setup build build-asan
	$(MAKE) format-check test-cpp test-asan test-ui test-e2e

test-cpp:
	ctest --preset release -j $(JOBS)

test-asan:
	ctest --preset asan -j $(JOBS)

test-ui:
	cd ui && npm run check && npm run format:check && npm test && npm run test:browser

test-e2e:
	tests/e2e/run.sh

bench: build
	bench/run-all.sh

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i
	cd ui && npm run format

format-check:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror
