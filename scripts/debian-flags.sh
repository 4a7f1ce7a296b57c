# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that build what the Debian package is made from: sets debian_cmake_args
# to Debian's compiler and linker flags (hardening included) and its installation prefix.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
debian_cmake_args=(
  -DCMAKE_INSTALL_PREFIX=/usr
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
)
