// The shell answers this path itself with the stored texts; a plain browser keeps its own local storage.
