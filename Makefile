# The two commands of the README: `make run` and `make test`.
JOBS      ?= $(shell nproc)
BUILD     ?= build
ASAN      ?= build-asan
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

QUELM_EXE := $(BUILD)/apps/quelm/QUELM
SETUP_EXE := $(BUILD)/tools/kelvosetup/kelvosetup

.PHONY: setup configure build build-run build-asan run test test-main test-asan test-fuzz clean

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_WERROR=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what `run` runs: the program (with its text-control server), the set-up tool, and suitecall to ask it.
build-run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target QUELM kelvosetup suitecall

# Non-GUI code again under AddressSanitizer and UndefinedBehaviorSanitizer.
build-asan: setup
	@cmake -S . -B $(ASAN) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DKELVO_WERROR=ON \
	  -DKELVO_SANITIZE=ON -DKELVO_GUI=OFF -DKELVO_BENCH=OFF >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

# The sample firm goes where QUELM looks for its data (its program directory's tarvo.INI, else the built-in
# defaults); data already there are left alone.
run: build-run
	@KELVO_PROGDIR="$(abspath $(dir $(QUELM_EXE)))" $(SETUP_EXE) --if-missing
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: kein Bildschirm (DISPLAY und WAYLAND_DISPLAY sind leer) - das Testfeld (QUELM /M) braucht einen."; \
	  echo "  Den Dienst verdeckt starten:   QT_QPA_PLATFORM=offscreen $(QUELM_EXE) &"; \
	  echo "  ihn fragen:                    $(BUILD)/tools/suitecall/suitecall --record TAdressUebernahme send 3075 0 KU_NR=10001"; \
	  echo "  und beenden:                   $(BUILD)/tools/suitecall/suitecall post 3024 0"; \
	  echo "  Das Testfeld auf einem virtuellen Bildschirm: xvfb-run -a make run"; \
	else $(QUELM_EXE) /M; fi

test-main: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300

test-asan: build-asan
	@cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

# A short, bounded fuzzing run of the file and expression readers.
test-fuzz: setup
	@if [ -x scripts/fuzz.sh ]; then FUZZ_SECONDS=$${FUZZ_SECONDS:-10} FUZZ_JOBS=$(JOBS) bash scripts/fuzz.sh; fi

# Every stage, then one summary of them all (scripts/test.sh).
test:
	@MAKE="$(MAKE)" bash scripts/test.sh

clean:
	rm -rf $(BUILD) $(ASAN) build-fuzz
