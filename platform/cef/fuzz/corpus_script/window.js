setTimeout(function () { throw new Error("x"); }, 0); document.title = window.document.URL; typeof Duktape;
