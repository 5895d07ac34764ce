// Binary trees: many short-lived small objects built bottom-up and walked, beside one long-lived
// tree (allocation and collection).
class TreeNode {
    left: TreeNode;
    right: TreeNode;
    constructor(left: TreeNode, right: TreeNode) {
        this.left = left;
        this.right = right;
    }
    check(): int {
        return this.left == null ? 1 : 1 + this.left.check() + this.right.check();
    }
}

function bottomUp(depth: int): TreeNode {
    return depth > 0 ? new TreeNode(bottomUp(depth - 1), bottomUp(depth - 1)) : new TreeNode(null, null);
}

function run(): String {
    var maxDepth: int = @N@;
    var minDepth: int = 4;
    var out: String = "trees " + bottomUp(maxDepth + 1).check();
    var longLived: TreeNode = bottomUp(maxDepth);
    for (var depth: int = minDepth; depth <= maxDepth; depth += 2) {
        var iterations: int = 1 << (maxDepth - depth + minDepth);
        var check: int = 0;
        for (var i: int = 0; i < iterations; i++) check += bottomUp(depth).check();
        out += " " + check;
    }
    return out + " " + longLived.check();
}
