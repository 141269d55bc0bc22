// Entry points of the setup.ini lexer and parser, and the process-wide
// state of the one parse that runs at a time.
#pragma once

#include <string>

class io_stream;
class IniDBBuilder;
class IniParseFeedback;

// URL or path of the catalogue being parsed; used only in error messages.
extern std::string catalogue_name;
// All error messages of the current parse, separated by line feeds.
extern std::string parse_error_text;
extern int parse_error_count;
// Number of the line being read, from 1.
extern int line_number;

// Prepares a new parse of `stream` (not owned) into `builder`, reporting
// read progress to `feedback` (neither owned).
void init_catalogue_parse(io_stream* stream, IniDBBuilder* builder, IniParseFeedback* feedback);

// Parses the input prepared by init_catalogue_parse. 0: accepted (errors
// may have been reported and survived, see parse_error_count); 1: abandoned
// after a syntax error; 2: parse stack exhausted.
int parse_catalogue();

// Records one error message, prefixed with the catalogue name and line.
// All errors are counted; the text keeps the first max_parse_error_messages
// and then notes that further ones are not listed.
void report_parse_error(const std::string& message);
const int max_parse_error_messages = 100;

// Gives a text value the scanner returned (new'd, owned by the parser from
// then on) back for the scanner to use again; deleting it does as well.
void release_text(std::string* text);

// The builder and feedback of the current parse.
IniDBBuilder* catalogue_builder();
IniParseFeedback* catalogue_feedback();
