# `make` builds the Release program and says where it is; the two commands
# that matter then: `make run [ARGS=MM-DD-YYYY]` and `make test`.
BUILD      ?= build
RELEASE    := $(BUILD)/release
DEBUG      := $(BUILD)/test
BENCHDIR   := $(BUILD)/bench
ARGS       ?=
PREFIX     ?= /usr/local
LINTDIR    := $(BUILD)/lint
FUZZDIR    := $(BUILD)/fuzz
FUZZTIME   ?= 30
AARCH64    := $(BUILD)/aarch64
SAMEBYTES  ?= 10000

STRESSRUNS ?= 1000
STRESSJOBS ?= 6

.PHONY: build run test bench clean install uninstall package lint fuzz aarch64 same-bytes warnings stress \
        windows windows-test package-windows lint-windows same-bytes-windows

build: $(RELEASE)/build.ninja
	@cmake --build $(RELEASE)
	@echo "the program: $(RELEASE)/fastikal"

# ctest over a build folder, writing what ran to tests.xml there, then the
# list of every test that was skipped and why; the status is ctest's.
CTEST = ctest --output-on-failure -j$$(nproc) --output-junit tests.xml; status=$$?; \
        $(CURDIR)/tools/skipped-tests.sh tests.xml; exit $$status

# Build output goes to stderr so that `make run > file` holds only the program's
# lines; when a dry run finds nothing to build, the build is not run at all, so
# ninja's "no work to do" does not reach stderr either.
run: $(RELEASE)/build.ninja
	@cmake --build $(RELEASE) --target fastikal -- -n 2>/dev/null | grep -qx 'ninja: no work to do.' \
	  || cmake --build $(RELEASE) --target fastikal >&2
	@$(RELEASE)/fastikal $(ARGS)

# First what the tests need and the machine lacks: installed as root,
# otherwise named, so that a skipped test is no surprise.
test:
	@tools/install-deps.sh
	@$(MAKE) --no-print-directory $(DEBUG)/build.ninja
	cmake --build $(DEBUG)
	cd $(DEBUG) && $(CTEST)

# Runs on the played terminal, each with a random signal at a random moment.
stress: $(DEBUG)/build.ninja
	cmake --build $(DEBUG) --target fastikal_pty_stress
	$(DEBUG)/fastikal_pty_stress --runs $(STRESSRUNS) --seed $${SEED:-1} --jobs $(STRESSJOBS)

bench: $(BENCHDIR)/build.ninja
	cmake --build $(BENCHDIR)
	$(BENCHDIR)/fastikal_bench

# The program stripped, its manual page and documents gzipped, under
# $(DESTDIR)$(PREFIX); uninstall removes the same files given the same two,
# and the folders it leaves empty: under a DESTDIR all of them, else only
# the program's own.
install: $(RELEASE)/build.ninja
	cmake --build $(RELEASE)
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --prefix $(PREFIX) --strip

uninstall: $(RELEASE)/build.ninja
	cmake --build $(RELEASE)
	tools/uninstall.sh $(RELEASE) $(PREFIX) "$(DESTDIR)"

# A Debian and an RPM package of the Release build, left in $(RELEASE).
# CPack says that a package without dependencies has none; the program is
# static, so that line is dropped.
package: $(RELEASE)/build.ninja
	cmake --build $(RELEASE)
	@echo "cd $(RELEASE) && cpack"
	@cd $(RELEASE) && { cpack; echo $$? >cpack.status; } 2>&1 | grep -v '^-- CPACK_DEBIAN_PACKAGE_DEPENDS not set'; \
	  exit $$(cat cpack.status)

# Formatting and clang-tidy over the sources; clang-tidy reads the compile
# commands of a configured build of everything (tests and benchmarks too).
LINT_SOURCES = $(shell find src tests bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)
TIDY_SOURCES = $(filter-out fuzz/% %.h,$(LINT_SOURCES))
lint:
	cmake -S . -B $(LINTDIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFASTIKAL_BENCH=$(if $(wildcard bench/*.cpp),ON,OFF) >/dev/null
	clang-format --dry-run -Werror $(LINT_SOURCES)
	run-clang-tidy -quiet -p $(LINTDIR) -j$$(nproc) $(addprefix $(CURDIR)/,$(TIDY_SOURCES)) >$(LINTDIR)/tidy.log 2>&1 \
	  || { sed 's/\x1b\[[0-9;]*m//g' $(LINTDIR)/tidy.log | grep -E 'warning:|error:' | sort -u; exit 1; }

# The whole program in-process under libFuzzer, for FUZZTIME seconds.
fuzz: $(FUZZDIR)/build.ninja
	cmake --build $(FUZZDIR) --target fastikal_fuzz
	@mkdir -p $(FUZZDIR)/corpus
	$(FUZZDIR)/fastikal_fuzz -max_total_time=$(FUZZTIME) -timeout=10 -max_len=300 -dict=fuzz/fastikal.dict \
	  -artifact_prefix=$(FUZZDIR)/ $(FUZZDIR)/corpus fuzz/corpus fuzz/regressions

# The static program and every test for 64-bit ARM, the tests run under
# qemu-aarch64; then the same generated command tails on both processors
# must give the same bytes and statuses.
aarch64: $(AARCH64)/build.ninja
	cmake --build $(AARCH64)
	cd $(AARCH64) && $(CTEST)
	$(MAKE) --no-print-directory same-bytes

same-bytes: $(DEBUG)/build.ninja $(AARCH64)/build.ninja
	cmake --build $(DEBUG) --target fastikal_same_bytes
	cmake --build $(AARCH64) --target fastikal_same_bytes
	$(DEBUG)/fastikal_same_bytes $(SAMEBYTES) > $(BUILD)/same-bytes-x86_64.txt
	qemu-aarch64 $(AARCH64)/fastikal_same_bytes $(SAMEBYTES) > $(BUILD)/same-bytes-aarch64.txt
	cmp $(BUILD)/same-bytes-x86_64.txt $(BUILD)/same-bytes-aarch64.txt
	@echo "same bytes and statuses on x86-64 and aarch64 for $(SAMEBYTES) command tails"

# Everything (program, tests, benchmarks) with g++ and with clang++, any
# warning an error.
warnings:
	CXX=g++ cmake -S . -B $(BUILD)/warnings-gcc -G Ninja -DCMAKE_BUILD_TYPE=Release -DFASTIKAL_BENCH=ON -DCMAKE_CXX_FLAGS=-Werror >/dev/null
	cmake --build $(BUILD)/warnings-gcc
	CXX=clang++ cmake -S . -B $(BUILD)/warnings-clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DFASTIKAL_BENCH=ON -DCMAKE_CXX_FLAGS=-Werror >/dev/null
	cmake --build $(BUILD)/warnings-clang

$(AARCH64)/build.ninja:
	cmake -S . -B $(AARCH64) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake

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
	cd $(WINDIR) && $(WINE_ENV) ctest --output-on-failure -j$$(nproc) --output-junit tests.xml; status=$$?; \
	  $(CURDIR)/tools/skipped-tests.sh tests.xml; \
	  [ $$status -ne 0 ] || $(MAKE) --no-print-directory -C $(CURDIR) same-bytes-windows || status=1; \
	  $(WINE_ENV) wineserver -k; exit $$status

# The generated command tails on the Windows build under wine, against the
# x86-64 Linux build. The runner escapes every byte it reports, so the only
# carriage returns are the text-mode line ends of the Windows C library.
same-bytes-windows: $(DEBUG)/build.ninja
	cmake --build $(DEBUG) --target fastikal_same_bytes
	$(DEBUG)/fastikal_same_bytes $(SAMEBYTES) > $(BUILD)/same-bytes-x86_64.txt
	$(WINE_ENV) wine $(WINDIR)/fastikal_same_bytes.exe $(SAMEBYTES) | tr -d '\r' > $(BUILD)/same-bytes-windows.txt
	cmp $(BUILD)/same-bytes-x86_64.txt $(BUILD)/same-bytes-windows.txt
	@echo "same bytes and statuses on Linux and Windows for $(SAMEBYTES) command tails"

# clang-tidy over the sources that only the Windows build compiles, with
# the cross build's compile commands and mingw-w64's headers.
MINGW_GCC   = /usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++
WINDOWS_TIDY_SOURCES = $(wildcard src/windows/*.cpp tests/system/windows_*.cpp)
lint-windows: windows
	clang-tidy -quiet -p $(WINDIR) $(WINDOWS_TIDY_SOURCES) --extra-arg=--target=x86_64-w64-mingw32 \
	  --extra-arg=-isystem$(MINGW_GCC) --extra-arg=-isystem$(MINGW_GCC)/x86_64-w64-mingw32 \
	  --extra-arg=-isystem/usr/x86_64-w64-mingw32/include >$(WINDIR)/tidy.log 2>&1 \
	  || { grep -E 'warning:|error:' $(WINDIR)/tidy.log | sort -u; exit 1; }

# A zip for Windows: the program (stripped) and the Windows user's README,
# with CR LF line ends; the POSIX manual is not for that system.
VERSION    := $(shell grep -m1 '^project' CMakeLists.txt | grep -o '[0-9][0-9.]*')
WINPKG     := fastikal-$(VERSION)-win64
package-windows: windows
	rm -rf $(WINDIR)/$(WINPKG) $(WINDIR)/$(WINPKG).zip
	mkdir -p $(WINDIR)/$(WINPKG)
	x86_64-w64-mingw32-strip -o $(WINDIR)/$(WINPKG)/fastikal.exe $(WINDIR)/fastikal.exe
	sed 's/$$/\r/' packaging/README-windows.txt > $(WINDIR)/$(WINPKG)/README.txt
	cd $(WINDIR) && zip -q -r $(WINPKG).zip $(WINPKG)
	@echo $(WINDIR)/$(WINPKG).zip

$(WINDIR)/build.ninja:
	cmake -S . -B $(WINDIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake

$(RELEASE)/build.ninja:
	@cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DFASTIKAL_TESTS=OFF >&2

$(DEBUG)/build.ninja:
	cmake -S . -B $(DEBUG) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFASTIKAL_SANITIZE=ON

$(BENCHDIR)/build.ninja:
	cmake -S . -B $(BENCHDIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DFASTIKAL_TESTS=OFF -DFASTIKAL_BENCH=ON

$(FUZZDIR)/build.ninja:
	CXX=clang++ cmake -S . -B $(FUZZDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DFASTIKAL_TESTS=OFF -DFASTIKAL_SANITIZE=ON -DFASTIKAL_FUZZ=ON

clean:
	rm -rf $(BUILD)
