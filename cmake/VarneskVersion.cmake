# The one version of Varnesk: the application reads it from the Windows host's version block, so
# both CMake projects (the application and host/) take it from here.
set(VARNESK_VERSION 0.1.21)
set(VARNESK_BUILD_NUMBER 22)
