# Sonavik: the two commands for a new user on Debian 12, and a few for developers.
#   make run    install what is missing, build, start the local speech service
#               and Sonavik pointed at it (scripts/run-with-speechd)
#   make test   install what is missing, check the Windows build (MinGW-w64),
#               build, run every test (plain, then AddressSanitizer +
#               UndefinedBehaviorSanitizer, then the core's tests under
#               ThreadSanitizer, then a minute of each fuzzer)
#   make test-windows  the Windows check alone (scripts/windows-check)
#   make build-debian  a Release build with Debian's packaging flags
#               (dpkg-buildflags), warnings not errors, as a packager builds
#   make build  build the debug preset only
#   make bench  build the release preset with the benchmarks (run by hand, see bench/)
#   make fuzz   build the libFuzzer targets (clang) and run each for FUZZ_SECONDS
#   make format apply .clang-format to the sources
#   make package  build the Debian package build/release/sonavik_<version>_<arch>.deb
#               (CPack; dependencies from dpkg-shlibdeps)
#   make package-check  install that package into a fresh Debian 12 root (debootstrap) and,
#               inside it under Xvfb, read aloud from the installed menu entry (slow; root)
#   make screenshots  write PNG images of both windows in every theme and size
#               into docs/screenshots/ (under Xvfb)
SHELL := /bin/bash
.DEFAULT_GOAL := build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZERS := answer_reader_fuzz url_fuzz

.PHONY: deps-run deps-test build run test test-windows test-plain test-asan test-tsan build-debian bench \
  format screenshots fuzz package package-check

deps-run:
	@scripts/install-deps run build

deps-test:
	@scripts/install-deps run build test

build: deps-run
	@cmake --preset debug >/dev/null
	@cmake --build --preset debug -j $(JOBS)

run: deps-run
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target sonavik sonavik-speechd
	@scripts/run-with-speechd build/release

test: deps-test
	@$(MAKE) --no-print-directory test-windows
	@$(MAKE) --no-print-directory test-plain
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory test-tsan
	@$(MAKE) --no-print-directory fuzz

test-windows:
	@JOBS=$(JOBS) scripts/windows-check build/windows-check

# No preset: the compiler and flags are the packager's, so warnings are not errors here.
build-debian: deps-test
	@CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B build/debian -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  $$(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) >/dev/null
	@cmake --build build/debian -j $(JOBS)

test-plain:
	@cmake --preset debug >/dev/null
	@cmake --build --preset debug -j $(JOBS)
	@scripts/test-env ctest --preset debug

test-asan:
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@scripts/test-env ctest --preset asan

test-tsan:
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@scripts/test-env ctest --preset tsan

# A finding (crash, sanitizer report, leak) makes the fuzzer exit non-zero and
# fails the target; the input that found it is kept in build/fuzz/artifacts/.
fuzz: deps-test
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@mkdir -p build/fuzz/artifacts
	@set -e; for f in $(FUZZERS); do \
	  mkdir -p build/fuzz/corpus/$$f; \
	  echo "fuzz: $$f for $(FUZZ_SECONDS) s"; \
	  build/fuzz/tests/fuzz/$$f -max_total_time=$(FUZZ_SECONDS) -max_len=40000 -print_final_stats=1 \
	    -artifact_prefix=build/fuzz/artifacts/$$f- build/fuzz/corpus/$$f tests/fuzz/seeds/$$f \
	    >build/fuzz/$$f.log 2>&1 || { tail -40 build/fuzz/$$f.log; exit 1; }; \
	  grep -E '^stat::number_of_executed_units' build/fuzz/$$f.log || true; \
	done

package: deps-test
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target sonavik sonavik-speechd sonavik_share
	@cd build/release && cpack -G DEB
	@ls build/release/sonavik_*.deb

package-check: package
	@scripts/install-deps package
	@scripts/package-check "$$(ls -t build/release/sonavik_*.deb | head -1)"

bench:
	@scripts/install-deps run build test bench
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@echo "Benchmarks are in build/release/bench/"

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

screenshots: deps-test
	@cmake --preset debug >/dev/null
	@cmake --build --preset debug -j $(JOBS) --target sonavik_screenshots
	@QT_QPA_PLATFORM=xcb scripts/test-env build/debug/tests/sonavik_screenshots docs/screenshots
