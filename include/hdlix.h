/*
 * hdlix: the `include dependencies of Verilog and SystemVerilog sources.
 *
 * A context holds include directories, root files and a dependency database. Build the
 * database from the roots, hand it out as one line of JSON, load such a text into a later
 * context, and ask whether every recorded file is still older than a reference time.
 *
 * Conventions shared by every function:
 *  - Functions returning int give 0 for success and -1 for failure; hdlix_check_up_to_date
 *    gives 1, 0 or -1.
 *  - A null handle or a null string argument is a failure (-1 or a null pointer) that leaves
 *    no message and changes nothing.
 *  - No exception and no signal of the library's making crosses this interface. Running out
 *    of memory inside a call makes that call fail (-1 or null) and leaves the context usable
 *    (its database may then hold part of what the call was building).
 *  - A context must not be used by two threads at once; separate contexts are independent.
 *  - Strings passed in are copied before the call returns. Paths are byte strings, never
 *    normalised: "a.vh", "./a.vh" and "inc//a.vh" are three different files.
 */
#ifndef HDLIX_H
#define HDLIX_H

/* The version of this header, which the build also gives the shared object's file name.
 * HDLIX_VERSION_NUMBER holds it as one number that compares as versions do, for use in #if:
 * 1.2.3 is 10203 (MINOR and PATCH stay below 100). */
#define HDLIX_VERSION_MAJOR 1
#define HDLIX_VERSION_MINOR 0
#define HDLIX_VERSION_PATCH 0
#define HDLIX_VERSION_NUMBER \
  (HDLIX_VERSION_MAJOR * 100 * 100 + HDLIX_VERSION_MINOR * 100 + HDLIX_VERSION_PATCH)

#if defined(HDLIX_BUILDING)
#define HDLIX_API __attribute__((visibility("default")))
#else
#define HDLIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The opaque handle; everything the library knows lives behind it. */
typedef struct hdlix_context hdlix_context;

/* Creates an empty context. Returns null only when memory runs out. */
HDLIX_API hdlix_context *hdlix_create(void);

/* Releases the context and everything it owns; every pointer it handed out becomes invalid.
 * A null ctx does nothing. */
HDLIX_API void hdlix_destroy(hdlix_context *ctx);

/* Appends a copy of dir to the include directories (searched in order). Duplicates and the
 * empty string are kept as given. Returns 0, or -1 when ctx or dir is null. */
HDLIX_API int hdlix_add_incdir(hdlix_context *ctx, const char *dir);

/* Appends a copy of path to the root files. Duplicates and the empty string are kept as
 * given. Returns 0, or -1 when ctx or path is null. */
HDLIX_API int hdlix_add_root_file(hdlix_context *ctx, const char *path);

/* Rebuilds the dependency database from the root files, in the order they were added. Each
 * root's directory and each resolved include's directory join the include directories for
 * this and later builds; resolved include names are remembered for the life of the context.
 * Returns 0, or -1 when ctx is null or when a file could not be opened; the message
 * "Failed to open file: <path>" then names the last such file of the root that failed, and
 * the database keeps what was recorded until then. */
HDLIX_API int hdlix_build(hdlix_context *ctx);

/* Writes the database as one line of JSON and returns it, NUL-terminated. The text belongs to
 * the context and stays valid until the next hdlix_get_json or hdlix_destroy on it. Returns
 * null when ctx is null (or when memory runs out); never null otherwise. */
HDLIX_API const char *hdlix_get_json(hdlix_context *ctx);

/* Clears the database and reads a document written by hdlix_get_json into it. The reader is
 * forgiving: it fails (-1, message "Failed to parse JSON", empty database) only when the
 * text is empty, blank, or its first non-blank byte is not '{'; otherwise it returns 0 and
 * keeps everything read up to the first place where the text departs from the document's
 * shape. Where the document's form leaves a choice, the reader decides so:
 *  - a "timestamp" whose text does not convert to a number (a string, null, a bare sign,
 *    a value beyond the range of a double) leaves the record's timestamp at 0, and reading
 *    goes on after the unconvertible text;
 *  - in the "root_files" and "includes" arrays, an element that cannot be read (a number, a
 *    bare word, a string among the records) ends that array: the empty element is not kept
 *    and reading goes on as after the closing bracket;
 *  - a \u escape with four hexadecimal digits in either letter case decodes as standard
 *    JSON does, to the UTF-8 bytes of that code point (a surrogate pair gives one code
 *    point); the writer only makes \u0000 to \u001f, which decode to that one byte. Any
 *    other \u form (fewer than four digits, a lone surrogate) reads as the letter u, and
 *    the bytes after it are read as ordinary string bytes.
 * Returns -1 when ctx or text is null, with no message. A successful load does not clear an
 * earlier message. */
HDLIX_API int hdlix_load_json(hdlix_context *ctx, const char *text);

/* Answers whether the database still describes this context: its root files must equal the
 * recorded roots, in order, and every recorded file reachable from them must exist and must
 * not be modified later than reference_time (seconds since the epoch, with nanoseconds as
 * the fraction; a time equal to it counts as unchanged). Returns 1 (up to date), 0 (not up
 * to date) or -1 (ctx is null). Never sets a message. */
HDLIX_API int hdlix_check_up_to_date(hdlix_context *ctx, double reference_time);

/* Returns the last error message, NUL-terminated, or null when ctx is null or there is none.
 * The text belongs to the context and stays valid until the next hdlix_build,
 * hdlix_load_json or hdlix_destroy on it. Only hdlix_build clears the message. */
HDLIX_API const char *hdlix_get_error(hdlix_context *ctx);

#ifdef __cplusplus
}
#endif

#endif /* HDLIX_H */
