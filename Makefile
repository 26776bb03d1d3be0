# `make` builds the Release program and says where it is; the two commands
# that matter then: `make run [ARGS=MM-DD-YYYY]` and `make test`.
#
# Each build folder is $(BUILD)/NAME, configured by the preset NAME in
# CMakePresets.json (`cmake --list-presets` lists them); this file only
# names what each target builds there, runs and compares. BUILD (and
# WINDIR) move the folders elsewhere.
BUILD      ?= build
# The shipped program: static on musl. GLIBC is the same static on glibc.
RELEASE    := $(BUILD)/musl
GLIBC      := $(BUILD)/glibc
MUSLTEST   := $(BUILD)/musl-test
# The same program for 64-bit and 32-bit ARM, musl by multiarch.
MUSL_AARCH64 := $(BUILD)/musl-aarch64
MUSL_ARMHF := $(BUILD)/musl-armhf
DEBUG      := $(BUILD)/test
BENCHDIR   := $(BUILD)/bench
ARGS       ?=
PREFIX     ?= /usr/local
LINTDIR    := $(BUILD)/lint
FUZZDIR    := $(BUILD)/fuzz
FUZZTIME   ?= 30
SAMEBYTES  ?= 10000

STRESSRUNS ?= 1000
STRESSJOBS ?= 6
STRESSLOAD ?= 0

.PHONY: build run test bench clean fresh-root-check install uninstall package lint fuzz same-bytes warnings stress \
        windows windows-test package-windows lint-windows same-bytes-windows FORCE \
        musl glibc same-bytes-musl package-amd64 package-arm64 package-armhf musl-aarch64 musl-armhf

# What a target builds with, before anything is built: installed when run
# as root, else named with the one command that installs it, and then make
# stops. Nothing of it is needed to run the program, which is static.
# `make test` takes the same step in its recipe, for every test tool.
setup_build     := release
setup_run       := release
setup_install   := release
setup_uninstall := release
# The .rpm packages need rpmbuild unless only the Debian ones are made.
setup_rpm       := $(if $(CPACK_ONLY),$(if $(findstring RPM,$(CPACK_ONLY)),rpm),rpm)
setup_package       := release arm64 armhf $(setup_rpm)
setup_package-amd64 := release $(setup_rpm)
setup_package-arm64 := arm64 $(setup_rpm)
setup_package-armhf := armhf $(setup_rpm)
SETUP_GROUPS := $(sort $(foreach goal,$(or $(MAKECMDGOALS),build),$(setup_$(goal))))
ifneq ($(SETUP_GROUPS),)
  $(shell tools/install-deps.sh $(SETUP_GROUPS) >&2)
  ifneq ($(.SHELLSTATUS),0)
    $(error nothing was built: install them, then make again)
  endif
endif

# The configure lines and the build's progress go to one stream: standard
# output, or for `make run` standard error.
build: $(RELEASE)/build.ninja
	@cmake --build $(RELEASE)
	@echo "the program: $(RELEASE)/fastikal"

# Extra ctest options.
CTESTFLAGS ?=

# ctest over a build folder, writing what ran to tests.xml there, then the
# list of every test that was skipped and why; the status is ctest's.
CTEST = ctest --output-on-failure -j$$(nproc) $(CTESTFLAGS) --output-junit tests.xml; status=$$?; \
        $(CURDIR)/tools/skipped-tests.sh tests.xml; exit $$status

# Build output goes to stderr so that `make run > file` holds only the program's
# lines; when a dry run finds nothing to build, the build is not run at all, so
# ninja's "no work to do" does not reach stderr either.
run: BUILD_LOG = >&2
run: $(RELEASE)/build.ninja
	@cmake --build $(RELEASE) --target fastikal -- -n 2>/dev/null | grep -qx 'ninja: no work to do.' \
	  || cmake --build $(RELEASE) --target fastikal >&2
	@$(RELEASE)/fastikal $(ARGS)

# First what the tests need and the machine lacks: installed as root,
# otherwise named, so that a skipped test is no surprise.
test:
	@tools/install-deps.sh test
	@$(MAKE) --no-print-directory $(DEBUG)/build.ninja
	cmake --build $(DEBUG)
	cd $(DEBUG) && $(CTEST)

# Runs on the played terminal, each with a random signal at a random moment;
# with STRESSLOAD=N beside N processors' worth of stress-ng, so that the
# runs are starved as on a busy machine.
stress: $(DEBUG)/build.ninja
	cmake --build $(DEBUG) --target fastikal_pty_stress
	@load=""; if [ "$(STRESSLOAD)" -gt 0 ]; then stress-ng --cpu $(STRESSLOAD) --quiet & load=$$!; fi; \
	  $(DEBUG)/fastikal_pty_stress --runs $(STRESSRUNS) --seed $${SEED:-1} --jobs $(STRESSJOBS); status=$$?; \
	  if [ -n "$$load" ]; then kill $$load; wait $$load 2>/dev/null; fi; exit $$status

bench: $(BENCHDIR)/build.ninja
	cmake --build $(BENCHDIR)
	$(BENCHDIR)/fastikal_bench

# The program stripped, its manual page and documents gzipped, under
# $(DESTDIR)$(PREFIX); CMake lists what it put in the build's
# install_manifest.txt. uninstall removes the files listed there, given the
# same two, and the folders it leaves empty: under a DESTDIR all of them,
# else only the program's own.
install: $(RELEASE)/build.ninja
	cmake --build $(RELEASE)
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --prefix $(PREFIX) --strip

uninstall:
	cmake -DMANIFEST=$(RELEASE)/install_manifest.txt -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" \
	  -P cmake/uninstall.cmake

# A Debian and an RPM package of the shipped program for each processor,
# left in its build: $(RELEASE) (amd64), $(MUSL_AARCH64), $(MUSL_ARMHF).
# CPACK_ONLY="-G DEB" makes only the Debian ones.
package: package-amd64 package-arm64 package-armhf

# CPack says that a package without dependencies has none; the program is
# static, so that line is dropped.
CPACK_QUIET = { cpack $(CPACK_ONLY); echo $$? >cpack.status; } 2>&1 \
  | grep -v '^-- CPACK_DEBIAN_PACKAGE_DEPENDS not set'; exit $$(cat cpack.status)

package-amd64: $(RELEASE)/build.ninja
	cmake --build $(RELEASE)
	@echo "cd $(RELEASE) && cpack $(CPACK_ONLY)"
	@cd $(RELEASE) && $(CPACK_QUIET)

package-arm64: $(MUSL_AARCH64)/build.ninja
	cmake --build $(MUSL_AARCH64)
	@echo "cd $(MUSL_AARCH64) && cpack $(CPACK_ONLY)"
	@cd $(MUSL_AARCH64) && $(CPACK_QUIET)

package-armhf: $(MUSL_ARMHF)/build.ninja
	cmake --build $(MUSL_ARMHF)
	@echo "cd $(MUSL_ARMHF) && cpack $(CPACK_ONLY)"
	@cd $(MUSL_ARMHF) && $(CPACK_QUIET)

# Formatting and clang-tidy over the sources; clang-tidy reads the compile
# commands of a configured build of everything (tests and benchmarks too).
LINT_SOURCES = $(shell find src tests bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)
TIDY_SOURCES = $(filter-out fuzz/% %.h,$(LINT_SOURCES))
lint:
	cmake --preset lint -B $(LINTDIR) >/dev/null
	clang-format --dry-run -Werror $(LINT_SOURCES)
	run-clang-tidy -quiet -p $(LINTDIR) -j$$(nproc) $(addprefix $(CURDIR)/,$(TIDY_SOURCES)) >$(LINTDIR)/tidy.log 2>&1 \
	  || { sed 's/\x1b\[[0-9;]*m//g' $(LINTDIR)/tidy.log | grep -E 'warning:|error:' | sort -u; exit 1; }

# The whole program in-process under libFuzzer, for FUZZTIME seconds.
fuzz: $(FUZZDIR)/build.ninja
	cmake --build $(FUZZDIR) --target fastikal_fuzz
	@mkdir -p $(FUZZDIR)/corpus
	$(FUZZDIR)/fastikal_fuzz -max_total_time=$(FUZZTIME) -timeout=10 -max_len=300 -dict=fuzz/fastikal.dict \
	  -artifact_prefix=$(FUZZDIR)/ $(FUZZDIR)/corpus fuzz/corpus fuzz/regressions

# Linux on other processors, one build folder each: the static program and
# every test cross-built with the processor's toolchain file and the tests
# run under qemu's user-mode emulator for it; then the same generated
# command tails there as on x86-64 must give the same bytes and statuses.
# A processor is a name here (its preset's) and its qemu emulator.
CROSS           := aarch64 armhf s390x
qemu_aarch64    := qemu-aarch64
qemu_armhf      := qemu-arm
qemu_s390x      := qemu-s390x
emulator         = $(qemu_$(1))

.PHONY: $(CROSS) $(addprefix same-bytes-,$(CROSS))

$(CROSS): %: $(BUILD)/%/build.ninja
	cmake --build $(BUILD)/$*
	cd $(BUILD)/$* && $(CTEST)
	$(MAKE) --no-print-directory same-bytes-$*

same-bytes: $(addprefix same-bytes-,$(CROSS)) same-bytes-musl

$(addprefix same-bytes-,$(CROSS)): same-bytes-%: $(BUILD)/same-bytes-x86_64.txt $(BUILD)/%/build.ninja
	cmake --build $(BUILD)/$* --target fastikal_same_bytes
	$(call emulator,$*) $(BUILD)/$*/fastikal_same_bytes $(SAMEBYTES) > $(BUILD)/same-bytes-$*.txt
	cmp $(BUILD)/same-bytes-x86_64.txt $(BUILD)/same-bytes-$*.txt
	@echo "same bytes and statuses on x86-64 and $* for $(SAMEBYTES) command tails"

# What every other build is compared with, made afresh at each run.
$(BUILD)/same-bytes-x86_64.txt: $(DEBUG)/build.ninja FORCE
	cmake --build $(DEBUG) --target fastikal_same_bytes
	$(DEBUG)/fastikal_same_bytes $(SAMEBYTES) > $@

# The shipped program, static on musl, and the whole suite run against it
# by a glibc build of the tests (a musl build links no C++ library, so it
# cannot hold them); then the generated command tails run through it and
# through the static glibc program must give the same bytes and statuses.
musl: $(RELEASE)/fastikal $(MUSLTEST)/build.ninja
	cmake --build $(MUSLTEST)
	cd $(MUSLTEST) && $(CTEST)
	$(MAKE) --no-print-directory same-bytes-musl

# The static glibc program, as it was shipped before musl.
glibc: $(GLIBC)/build.ninja
	cmake --build $(GLIBC)

$(RELEASE)/fastikal: $(RELEASE)/build.ninja FORCE
	@cmake --build $(RELEASE) --target fastikal >&2

same-bytes-musl: $(DEBUG)/build.ninja $(GLIBC)/build.ninja $(RELEASE)/fastikal
	cmake --build $(DEBUG) --target fastikal_same_bytes
	cmake --build $(GLIBC) --target fastikal
	$(DEBUG)/fastikal_same_bytes $(SAMEBYTES) -- $(GLIBC)/fastikal > $(BUILD)/same-bytes-glibc.txt
	$(DEBUG)/fastikal_same_bytes $(SAMEBYTES) -- $(RELEASE)/fastikal > $(BUILD)/same-bytes-musl.txt
	cmp $(BUILD)/same-bytes-glibc.txt $(BUILD)/same-bytes-musl.txt
	@echo "same bytes and statuses from the glibc and the musl programs for $(SAMEBYTES) command tails"

# The ARM musl programs (musl-dev of those processors by multiarch): the
# whole suite against each, from a glibc cross build of the tests run under
# qemu, then the same tails through it under qemu, against the x86-64 glibc
# program's bytes and statuses.
MUSL_CROSS          := aarch64 armhf

$(addprefix musl-,$(MUSL_CROSS)): musl-%: $(BUILD)/musl-%/fastikal $(BUILD)/musl-%-test/build.ninja \
                                          $(DEBUG)/build.ninja $(GLIBC)/build.ninja
	cmake --build $(BUILD)/musl-$*-test
	cd $(BUILD)/musl-$*-test && $(CTEST)
	cmake --build $(DEBUG) --target fastikal_same_bytes
	cmake --build $(GLIBC) --target fastikal
	$(DEBUG)/fastikal_same_bytes $(SAMEBYTES) -- $(GLIBC)/fastikal > $(BUILD)/same-bytes-glibc.txt
	$(DEBUG)/fastikal_same_bytes $(SAMEBYTES) -- $(call emulator,$*) $(BUILD)/musl-$*/fastikal \
	  > $(BUILD)/same-bytes-musl-$*.txt
	cmp $(BUILD)/same-bytes-glibc.txt $(BUILD)/same-bytes-musl-$*.txt
	@echo "same bytes and statuses from the x86-64 glibc and the $* musl programs for $(SAMEBYTES) command tails"

$(BUILD)/musl-%/fastikal: $(BUILD)/musl-%/build.ninja FORCE
	cmake --build $(BUILD)/musl-$* --target fastikal

# Everything (program, tests, benchmarks) with g++ and with clang++, any
# warning an error.
warnings:
	cmake --preset warnings-gcc -B $(BUILD)/warnings-gcc >/dev/null
	cmake --build $(BUILD)/warnings-gcc
	cmake --preset warnings-clang -B $(BUILD)/warnings-clang >/dev/null
	cmake --build $(BUILD)/warnings-clang

# Windows: cross-built with mingw-w64, the program and its tests static, the
# tests run under wine in a prefix of their own inside the build folder, with
# one wineserver kept up for the whole suite and ended after it.
WINDIR     ?= $(BUILD)/windows
WINE_ENV    = WINEPREFIX=$(abspath $(WINDIR))/wineprefix WINEDEBUG=-all

windows: $(WINDIR)/build.ninja
	cmake --build $(WINDIR)

windows-test: windows
	mkdir -p $(WINDIR)/wineprefix
	$(WINE_ENV) wineserver -p
	$(WINE_ENV) WINEDLLOVERRIDES='mscoree,mshtml=' wineboot -i >/dev/null 2>&1
	cd $(WINDIR) && $(WINE_ENV) ctest --output-on-failure -j$$(nproc) $(CTESTFLAGS) --output-junit tests.xml; status=$$?; \
	  $(CURDIR)/tools/skipped-tests.sh tests.xml; \
	  [ $$status -ne 0 ] || $(MAKE) --no-print-directory -C $(CURDIR) same-bytes-windows || status=1; \
	  $(WINE_ENV) wineserver -k; exit $$status

# The generated command tails on the Windows build under wine, against the
# x86-64 Linux build. The runner escapes every byte it reports, so the only
# carriage returns are the text-mode line ends of the Windows C library.
same-bytes-windows: $(BUILD)/same-bytes-x86_64.txt
	$(WINE_ENV) wine $(WINDIR)/fastikal_same_bytes.exe $(SAMEBYTES) | tr -d '\r' > $(BUILD)/same-bytes-windows.txt
	cmp $(BUILD)/same-bytes-x86_64.txt $(BUILD)/same-bytes-windows.txt
	@echo "same bytes and statuses on Linux and Windows for $(SAMEBYTES) command tails"

# clang-tidy over the sources that only the Windows build compiles, with
# the cross build's compile commands and mingw-w64's headers.
MINGW_GCC   = /usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++
WINDOWS_TIDY_SOURCES = $(wildcard src/windows/*.cpp tests/windows/*.cpp tests/system/windows_*.cpp)
lint-windows: windows
	clang-tidy -quiet -p $(WINDIR) $(WINDOWS_TIDY_SOURCES) --extra-arg=--target=x86_64-w64-mingw32 \
	  --extra-arg=-isystem$(MINGW_GCC) --extra-arg=-isystem$(MINGW_GCC)/x86_64-w64-mingw32 \
	  --extra-arg=-isystem/usr/x86_64-w64-mingw32/include >$(WINDIR)/tidy.log 2>&1 \
	  || { grep -E 'warning:|error:' $(WINDIR)/tidy.log | sort -u; exit 1; }

# A zip for Windows by CPack: the program (stripped) and the Windows
# user's README, with CR LF line ends; the POSIX manual is not for that
# system. The last line names the zip.
package-windows: windows
	cd $(WINDIR) && cpack
	@echo $(WINDIR)/$$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$$/\1/p' $(WINDIR)/CPackConfig.cmake).zip

# The folders' configure steps. The shipped program's is quiet and, for
# `make run`, on standard error; a tests' folder NAME-test tests the
# program of the folder NAME, which is built first.
$(RELEASE)/build.ninja:
	@cmake --preset musl -B $(RELEASE) $(BUILD_LOG)

$(WINDIR)/build.ninja:
	cmake --preset windows -B $(WINDIR)

$(BUILD)/%-test/build.ninja: | $(BUILD)/%/fastikal
	cmake --preset $*-test -B $(BUILD)/$*-test -DFASTIKAL_TESTED_PROGRAM=$(abspath $(BUILD)/$*)/fastikal

$(BUILD)/%/build.ninja:
	cmake --preset $* -B $(BUILD)/$*

# This tree on a fresh Debian root made by mmdebstrap (root and network):
# `make run` as root, then `make test` as a user and as root.
fresh-root-check:
	tools/fresh-root-check.sh

clean:
	rm -rf $(BUILD)
