# The two commands of the README: `make run` and `make test`.
JOBS      ?= $(shell nproc)
BUILD     ?= build
ASAN      ?= build-asan
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: setup build build-asan run test test-main test-asan test-fuzz clean

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_WERROR=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Non-GUI code again under AddressSanitizer and UndefinedBehaviorSanitizer.
build-asan: setup
	@cmake -S . -B $(ASAN) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DKELVO_WERROR=ON \
	  -DKELVO_SANITIZE=ON -DKELVO_GUI=OFF -DKELVO_BENCH=OFF >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

run: build
	@$(if $(DISPLAY)$(WAYLAND_DISPLAY),,QT_QPA_PLATFORM=offscreen )$(BUILD)/apps/quelm/QUELM /M

test-main: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300

test-asan: build-asan
	@cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

# A short, bounded fuzzing run of the file and expression readers.
test-fuzz: setup
	@if [ -x scripts/fuzz.sh ]; then FUZZ_SECONDS=$${FUZZ_SECONDS:-10} FUZZ_JOBS=$(JOBS) bash scripts/fuzz.sh; fi

test: test-main test-asan test-fuzz

clean:
	rm -rf $(BUILD) $(ASAN) build-fuzz
