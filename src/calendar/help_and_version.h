// The two requests that every command-line tool answers: --help and
// --version.
#pragma once

// When the whole command tail, trailing blanks aside, is --HELP or
// --VERSION (the tail comes upper-cased, so any letter case counts), prints
// the usage text or the version and ends the program with status 0. For
// every other tail it returns, having printed nothing, and the tail is read
// as a date.
void answerHelpOrVersion();
