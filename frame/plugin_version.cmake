# Writes plugin_version.h: the release's version (from VERSION, through the
# project's version) and the commit the build comes from, with whether the
# tree held changes not yet committed. CMake runs it at configure time and,
# through the target plugin_version, at every build, so that a new commit or
# an edit reaches the version resource without a new configure. The header is
# written only when its text changes, so a build with nothing new recompiles
# nothing.
#
# Variables: TEMPLATE, OUTPUT, SOURCE_DIR, GIT (the git program; empty: none),
# VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH, RELEASE_PACKAGE (ON for the
# release package's build, scripts/package.sh).
#
# Only the commit and the tree's state go into the DLL, never a tag or a
# "git describe": a tag set later would change the bytes of a commit's build.
set(commit "")
set(tree_state unknown)
if(GIT)
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --verify --quiet HEAD
                  RESULT_VARIABLE result OUTPUT_VARIABLE head ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(result EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    set(commit "${head}")
    # Changes to tracked files, staged or not; files git does not track do not
    # count. --no-optional-locks: a build never writes the repository's index.
    execute_process(COMMAND "${GIT}" --no-optional-locks -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                    RESULT_VARIABLE result OUTPUT_VARIABLE changes ERROR_QUIET)
    if(result EQUAL 0)
      if(changes STREQUAL "")
        set(tree_state clean)
      else()
        set(tree_state dirty)
      endif()
    endif()
  endif()
endif()

set(version "${VERSION_MAJOR}.${VERSION_MINOR}.${VERSION_PATCH}")
set(PLUGIN_VERSION_NUM "${VERSION_MAJOR},${VERSION_MINOR},${VERSION_PATCH},0")
set(PLUGIN_VERSION_STR "${version}.0")
set(PLUGIN_VERSION_TEXT "${version}")
if(commit STREQUAL "")
  set(PLUGIN_COMMIT "nieznany")
  set(short "nieznany")
  set(PLUGIN_COMMENTS "commit nieznany")
  set(PLUGIN_TREE_CLEAN false)
elseif(tree_state STREQUAL clean)
  set(PLUGIN_COMMIT "${commit}")
  string(SUBSTRING "${commit}" 0 10 short)
  set(PLUGIN_COMMENTS "commit ${commit}, bez niezatwierdzonych zmian")
  set(PLUGIN_TREE_CLEAN true)
else()
  # A tree whose state git could not tell counts as changed.
  set(PLUGIN_COMMIT "${commit}+zmiany")
  string(SUBSTRING "${commit}" 0 10 short)
  set(short "${short}+zmiany")
  set(PLUGIN_COMMENTS "commit ${commit}, zmiany niezatwierdzone")
  set(PLUGIN_TREE_CLEAN false)
endif()

# The release: the package's build of a known commit from a tree without
# changes. Any other build is marked a private build and says what it is.
if(RELEASE_PACKAGE AND PLUGIN_TREE_CLEAN)
  set(PLUGIN_RELEASE true)
  set(PLUGIN_BUILD "wydanie")
  set(PLUGIN_COMMENTS "wydanie ${version}, ${PLUGIN_COMMENTS}")
  set(PLUGIN_FILE_FLAGS "0")
  set(PLUGIN_PRIVATE_BUILD_LINE "")
else()
  set(PLUGIN_RELEASE false)
  if(RELEASE_PACKAGE)
    set(PLUGIN_BUILD "pakiet spoza wydania")
  else()
    set(PLUGIN_BUILD "kompilacja robocza")
  endif()
  set(private "${PLUGIN_BUILD}, commit ${short}")
  set(PLUGIN_FILE_FLAGS "VS_FF_PRIVATEBUILD")
  set(PLUGIN_PRIVATE_BUILD_LINE "#define PLUGIN_PRIVATE_BUILD \"${private}\"")
endif()
# Windows 7 and later show ProductVersion alone of these on the Details tab:
# it says what kind of build this is, so that a release and a working build of
# one commit are told apart there too.
set(PLUGIN_PRODUCT_VERSION_STR "${version}.0, ${PLUGIN_BUILD}, commit ${short}")

configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
