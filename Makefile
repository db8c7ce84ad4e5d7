# The commands of the README. Each first installs what is missing, then lets CMake do the rest.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DZORNIVEX_WARNINGS_AS_ERRORS=ON
endif

.PHONY: all deps configure build run demo test sanitize bench package format clean

# The packages each command needs (the sets of tools/install-deps): building and running need
# far fewer than the tests. A command's set holds for what it builds on the way.
DEPS = run
demo: DEPS = demo
package: DEPS = package
test bench: DEPS = test

all: build

# Everything any command needs.
deps:
	@tools/install-deps test

# Configured again each time, so that a build made by `make run` finds what `make test` installed
# since (GoogleTest, without which no test is built).
configure:
	@tools/install-deps $(DEPS)
	cmake -S . -B $(BUILD) $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DCMAKE_BUILD_TYPE=RelWithDebInfo) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@tools/run-program $(BUILD)

demo: build
	@tools/demo $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite once more, built with AddressSanitizer and UndefinedBehaviorSanitizer in a build
# directory of its own. LeakSanitizer leaves out the leaks of libraries we do not own that the
# suppressions list.
SANITIZE_BUILD ?= build-sanitize
sanitize: export ASAN_OPTIONS = detect_leaks=1
sanitize: export UBSAN_OPTIONS = print_stacktrace=1
sanitize: export LSAN_OPTIONS = suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0
sanitize:
	$(MAKE) test BUILD=$(SANITIZE_BUILD) CMAKE_FLAGS="$(CMAKE_FLAGS) -DZORNIVEX_SANITIZE=ON"

bench: build
	@tools/bench $(BUILD)

package: build
	cd $(BUILD) && cpack -G DEB
	cmake --build $(BUILD) --target windows_zip

# The sizes and counts the README gives, measured: the package is among them.
.PHONY: figures
figures: DEPS = package
figures: package
	@tools/figures $(BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
