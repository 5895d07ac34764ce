var o = {a: [1, 2, {b: "c"}], s: "h\u00e9"};
JSON.stringify(o) + console.log(o.a.length);
