# The two commands that matter: `make run [ARGS=MM-DD-YYYY]` and `make test`.
BUILD      ?= build
RELEASE    := $(BUILD)/release
DEBUG      := $(BUILD)/test
BENCHDIR   := $(BUILD)/bench
ARGS       ?=
PREFIX     ?= /usr/local
LINTDIR    := $(BUILD)/lint
FUZZDIR    := $(BUILD)/fuzz
FUZZTIME   ?= 30

STRESSRUNS ?= 1000
STRESSJOBS ?= 6

.PHONY: run test bench build clean install package lint fuzz stress

# Build output goes to stderr so that `make run > file` holds only the program's lines.
run: $(RELEASE)/build.ninja
	@cmake --build $(RELEASE) --target fastikal >&2
	@$(RELEASE)/fastikal $(ARGS)

build: $(RELEASE)/build.ninja
	@cmake --build $(RELEASE)

test: $(DEBUG)/build.ninja
	cmake --build $(DEBUG)
	cd $(DEBUG) && ctest --output-on-failure -j$$(nproc)

# Runs on the played terminal, each with a random signal at a random moment.
stress: $(DEBUG)/build.ninja
	cmake --build $(DEBUG) --target fastikal_pty_stress
	$(DEBUG)/fastikal_pty_stress --runs $(STRESSRUNS) --seed $${SEED:-1} --jobs $(STRESSJOBS)

bench: $(BENCHDIR)/build.ninja
	cmake --build $(BENCHDIR)
	$(BENCHDIR)/fastikal_bench

install: $(RELEASE)/build.ninja
	cmake --build $(RELEASE) --target fastikal
	cmake --install $(RELEASE) --prefix $(PREFIX)

# A Debian package of the Release build, left in $(RELEASE).
package: $(RELEASE)/build.ninja
	cmake --build $(RELEASE) --target fastikal
	cd $(RELEASE) && cpack -G DEB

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
